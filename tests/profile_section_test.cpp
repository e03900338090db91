// The profile reader: one reading of one section, asked key by key as the PLS reader asks a
// playlist, read while its file grows or is replaced.
#include "profile_test.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include "platform/com_error.h"
#include "platform/test_hooks.h"
#include "pls/pls_format.h"

namespace profile_test {
namespace {

// The way the PLS reader reads: the count once, then one key per index, all from one reading.
TEST_F(ProfileFiles, PlaylistReadKeyByKey) {
    constexpr UINT kEntries = 5000;
    std::string text = "[playlist]\nNumberOfEntries=" + std::to_string(kEntries) + "\n";
    for (UINT i = 1; i <= kEntries; ++i) text += "File" + std::to_string(i) + "=entry " + std::to_string(i) + "\n";
    const std::string file = writeCase(text);
    const profile::Section playlist(file.c_str(), "playlist");
    ASSERT_EQ(playlist.GetPrivateProfileIntA("playlist", "NumberOfEntries", 0, file.c_str()), kEntries);
    char buffer[PLSFormat::kValueBytes];
    for (UINT i = 1; i <= kEntries; ++i) {
        const std::string key = "File" + std::to_string(i);
        playlist.GetPrivateProfileStringA("playlist", key.c_str(), "", buffer, sizeof buffer, file.c_str());
        ASSERT_EQ(std::string(buffer), "entry " + std::to_string(i));
    }
}

// A playlist's reading of a converted file: each value is found again by the place of its line's
// part, also within a line longer than a part (16 KiB) and after it.
TEST_F(ProfileFiles, PlaylistReadKeyByKeyInEachEncoding) {
    const std::u16string longValue(20000, u'\u00E9');
    std::u16string text = u"[playlist]\r\nNumberOfEntries=4\r\nFile1=caf\u00E9\r\nFile2=\"" + longValue + u"\"\r\n";
    text += u"Title2=" + longValue + u"\r\nFile3=  \u3042 \x1A\r\nFile4=last";
    const std::string firstOfLong = ansi(longValue).substr(0, PLSFormat::kValueBytes - 1);
    const struct {
        const char* what;
        std::string bytes;
    } files[] = {
        {"UTF-16 little-endian", utf16(text, false)},
        {"UTF-16 big-endian", utf16(text, true)},
        {"UTF-8", std::string(kUtf8Mark) + utf8(text)},
        {"the ANSI code page", ansi(text)},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        const std::string file = writeCase(f.bytes);
        const profile::Section playlist(file.c_str(), "playlist");
        EXPECT_EQ(playlist.GetPrivateProfileIntA("playlist", "NumberOfEntries", 0, file.c_str()), 4u);
        const std::string expected[] = {ansi(u"caf\u00E9"), firstOfLong, ansi(u"\u3042"), "last"};
        char buffer[PLSFormat::kValueBytes];
        for (UINT i = 1; i <= 4; ++i) {
            playlist.GetPrivateProfileStringA("playlist", ("File" + std::to_string(i)).c_str(), "d", buffer,
                                              sizeof buffer, file.c_str());
            EXPECT_EQ(std::string(buffer), expected[i - 1]) << i;
        }
        playlist.GetPrivateProfileStringA("playlist", "Title2", "d", buffer, sizeof buffer, file.c_str());
        EXPECT_EQ(std::string(buffer), firstOfLong);
    }
}

// Every File<n> key is found, with the first value of its name, in whatever order the keys lie in
// the file and are asked for: in the file's order, backwards, shuffled, and after a later key of
// the same name; a number the file lacks gives the default. The numbers follow each other, as a
// playlist's do, or lie far apart, up to near the largest number there is.
TEST_F(ProfileFiles, SectionAnswersFileKeysInAnyOrder) {
    static constexpr struct {
        int names, spacing;
    } kinds[] = {{3000, 1}, {6000, 1}, {3000, 1000}, {6000, 1000}, {5000, 400000}};
    for (const auto [names, spacing] : kinds) {
        SCOPED_TRACE(testing::Message() << names << " names, " << spacing << " apart");
        std::vector<int> forwards(names);
        for (int i = 0; i < names; ++i) forwards[i] = (i + 1) * spacing;
        std::vector<int> backwards(forwards.rbegin(), forwards.rend());
        std::vector<int> shuffled = forwards;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        const std::vector<std::pair<const char*, std::vector<int>>> orders = {
            {"forwards", forwards}, {"backwards", backwards}, {"shuffled", shuffled}};
        for (const auto& [written, inFile] : orders) {
            SCOPED_TRACE(std::string("written ") + written);
            std::string text = "[playlist]\n";
            for (int i : inFile) {
                // each name twice, the second in other letter case, right after or much later
                text += "File" + std::to_string(i) + "=first " + std::to_string(i) + "\n";
                if (i / spacing % 2) text += "FILE" + std::to_string(i) + "=second\n";
            }
            for (int i : forwards)
                if (i / spacing % 2 == 0) text += "fIlE" + std::to_string(i) + "=second\n";
            const std::string file = writeCase(text);
            const profile::Section section(file.c_str(), "playlist");
            char buffer[kCap];
            for (const auto& [asked, order] : orders) {
                SCOPED_TRACE(std::string("asked ") + asked);
                for (int i : order) {
                    const std::string key = "file" + std::to_string(i);
                    section.GetPrivateProfileStringA("playlist", key.c_str(), "d", buffer, kCap, file.c_str());
                    ASSERT_EQ(std::string(buffer), "first " + std::to_string(i));
                    const std::string absent = "File" + std::to_string(spacing > 1 ? i + 1 : i + 1 + names);
                    section.GetPrivateProfileStringA("playlist", absent.c_str(), "d", buffer, kCap, file.c_str());
                    ASSERT_STREQ(buffer, "d");
                }
            }
        }
    }
}

// A file cut shorter after its reading was made: a value before the cut is whole, and every value
// is the start of the file's, at least as much of it as the file still holds (bytes the reading
// read before the cut may still be given), whether its stretch of the file is read whole or value
// by value (long lines of another key between the File lines); nothing that was not read is given.
TEST_F(ProfileFiles, CutAfterTheOpenGivesWhatTheFileNowHolds) {
    constexpr int kNames = 300;
    static constexpr struct {
        const char* what;
        bool sparse;   // the values far apart: each read alone
        double keeps;  // the share of the file left
    } kCases[] = {
        {"values close, cut inside", false, 0.5},
        {"values far apart, cut inside", true, 0.5},
        {"values close, cut to nothing", false, 0.0},
        {"values far apart, cut near the end", true, 0.99},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<int> order(kNames);
        for (int i = 0; i < kNames; ++i) order[i] = i + 1;
        std::shuffle(order.begin(), order.end(), std::mt19937(5));
        std::string text = "[playlist]\n";
        std::vector<std::size_t> offsets(kNames + 1);
        const auto valueOf = [](int i) { return "value " + std::to_string(i) + std::string(40, 'v'); };
        for (int i : order) {
            text += "File" + std::to_string(i) + "=";
            offsets[i] = text.size();
            text += valueOf(i) + "\n";
            if (c.sparse) text += "Other=" + std::string(20000, 'o') + "\n";
        }
        const std::string file = writeCase(text);
        const profile::Section playlist(file.c_str(), "playlist");
        const auto kept = static_cast<std::size_t>(static_cast<double>(text.size()) * c.keeps);
        fs::resize_file(file, kept);
        char buffer[kCap];
        for (int i = 1; i <= kNames; ++i) {
            const std::string key = "File" + std::to_string(i);
            const std::size_t left = kept > offsets[i] ? kept - offsets[i] : 0;
            playlist.GetPrivateProfileStringA("playlist", key.c_str(), "d", buffer, kCap, file.c_str());
            const std::string value = valueOf(i);
            ASSERT_EQ(value.compare(0, std::strlen(buffer), buffer), 0) << key << ": " << buffer;
            ASSERT_GE(std::strlen(buffer), std::min(left, value.size())) << key << ": " << buffer;
        }
    }
}

// A playlist large enough, and shuffled enough, that its values are served from memory a block of
// indices at a time: every value is the file's, cut only where the buffer cuts it; a value longer
// than what a block holds of it comes whole into a larger buffer, and one that lies across the end
// of a piece of the file is read whole too; asked again backwards, each is still the file's. Other keys between the File lines leave pieces of the
// file without any value.
TEST_F(ProfileFiles, ShuffledPlaylistIsReadWhole) {
    constexpr int kNames = 12000;
    std::vector<int> order(kNames);
    for (int i = 0; i < kNames; ++i) order[i] = i + 1;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    const auto valueOf = [](int i) {
        // lengths from 0 to 599, the long ones past what the reader can receive
        return i % 600 == 0 ? std::string() : std::to_string(i) + std::string(static_cast<std::size_t>(i % 600), 'v');
    };
    std::string text = "[playlist]\n";
    for (int k = 0; k < kNames; ++k) {
        text += "File" + std::to_string(order[k]) + "=" + valueOf(order[k]) + "\n";
        if (k % 1000 == 999) text += "Other=" + std::string(200000, 'o') + "\n";
    }
    const std::string file = writeCase(text);
    const profile::Section playlist(file.c_str(), "playlist");
    std::vector<char> large(1000);
    char cut[PLSFormat::kValueBytes];
    for (int i = 1; i <= kNames; ++i) {
        const std::string key = "File" + std::to_string(i);
        const std::string value = valueOf(i);
        const DWORD got =
            playlist.GetPrivateProfileStringA("playlist", key.c_str(), "d", cut, sizeof cut, file.c_str());
        ASSERT_EQ(std::string(cut), value.substr(0, sizeof cut - 1)) << key;
        ASSERT_EQ(got, std::min<std::size_t>(value.size(), sizeof cut - 1)) << key;
        if (i % 7 != 0) continue;  // the whole value into a larger buffer, now and then
        playlist.GetPrivateProfileStringA("playlist", key.c_str(), "d", large.data(), 1000, file.c_str());
        ASSERT_EQ(std::string(large.data()), value) << key;
    }
    // asked again backwards, before the blocks held: from the file
    for (int i = kNames; i >= 1; i -= 97) {
        const std::string key = "File" + std::to_string(i);
        playlist.GetPrivateProfileStringA("playlist", key.c_str(), "d", large.data(), 1000, file.c_str());
        ASSERT_EQ(std::string(large.data()), valueOf(i)) << key;
    }
}

// One playlist of a few MB in every encoding and order: the values are non-ASCII, some longer than
// what a block holds of them or than the reader can receive, one line longer than a segment of
// converted text, and lines of another key now and then leave stretches of the file with few
// values. Each File key gives what the ANSI playlist gives, cut by the reader's buffer, and whole
// into a larger one; on Windows a few keys of each file give what kernel32 gives too.
TEST_F(ProfileFiles, EveryEncodingAndOrderAnswersAsTheAnsiPlaylist) {
    constexpr int kNames = 15000;  // values of more than one held block (2 MiB) in every encoding
    const auto valueOf = [](int i) {
        const std::size_t length = i == 1234 ? 20000 : static_cast<std::size_t>(i % 7 == 0 ? i % 1300 : i % 290);
        const std::string n = std::to_string(i);
        return u"caf\u00E9 \u3042\U0001F600 " + std::u16string(n.begin(), n.end()) +
               std::u16string(length, i % 2 ? u'\u00E9' : u'v');
    };
    std::vector<int> forwards(kNames);
    for (int i = 0; i < kNames; ++i) forwards[i] = i + 1;
    std::vector<int> backwards(forwards.rbegin(), forwards.rend());
    std::vector<int> shuffled = forwards;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    for (const auto& [order, numbers] :
         {std::pair("in order", forwards), std::pair("reversed", backwards), std::pair("shuffled", shuffled)}) {
        std::u16string text = u"[playlist]\r\nNumberOfEntries=15000\r\n";
        for (std::size_t k = 0; k < numbers.size(); ++k) {
            const std::string n = std::to_string(numbers[k]);
            text += u"File" + std::u16string(n.begin(), n.end()) + u"=" + valueOf(numbers[k]) + u"\r\n";
            if (k % 500 == 499) text += u"Title=" + std::u16string(100000, u'\u3042') + u"\r\n";
        }
        const struct {
            const char* what;
            std::string bytes;
        } files[] = {
            {"the ANSI code page", ansi(text)},
            {"UTF-8", std::string(kUtf8Mark) + utf8(text)},
            {"UTF-16 little-endian", utf16(text, false)},
        };
        for (const auto& f : files) {
            SCOPED_TRACE(std::string(f.what) + ", " + order);
            const std::string file = writeCase(f.bytes);
            const profile::Section playlist(file.c_str(), "playlist");
            ASSERT_EQ(playlist.GetPrivateProfileIntA("playlist", "NumberOfEntries", 0, file.c_str()), 15000u);
            char cut[PLSFormat::kValueBytes];
            std::vector<char> whole(50000);
            for (int i = 1; i <= kNames; ++i) {
                const std::string key = "File" + std::to_string(i);
                const std::string value = ansi(valueOf(i));
                playlist.GetPrivateProfileStringA("playlist", key.c_str(), "d", cut, sizeof cut, file.c_str());
                ASSERT_EQ(std::string(cut), value.substr(0, sizeof cut - 1)) << key;
                if (i % 5 != 0 && i != 1234) continue;
                playlist.GetPrivateProfileStringA("playlist", key.c_str(), "d", whole.data(), 50000, file.c_str());
                ASSERT_EQ(std::string(whole.data()), value) << key;
            }
            for (const Reader& reader : readers()) {
                SCOPED_TRACE(reader.name);
                for (const char* key : {"File1", "File1234", "File2801", "File15000"})
                    EXPECT_EQ(readString(reader, "playlist", key, "d", kCap, file).text,
                              ansi(valueOf(std::atoi(key + 4))).substr(0, kCap - 1));
            }
        }
    }
}

// The count is the first "NumberOfEntries" of the section, for a reading and for every reader's
// own call.
TEST_F(ProfileFiles, CountIsTheFirstOfItsName) {
    static constexpr struct {
        const char* what;
        std::string_view section;
        UINT count;
    } cases[] = {
        {"the first of two", "NumberOfEntries=2\nFile1=a\nnumberofentries=5\n", 2},
        {"the first, empty, gives the default", "NumberOfEntries=\nNumberOfEntries=5\n", 7},
        {"one of another section does not count", "File1=a\n[other]\nNumberOfEntries=5\n", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = writeCase("[playlist]\n" + std::string(c.section));
        const profile::Section playlist(file.c_str(), "playlist");
        EXPECT_EQ(playlist.GetPrivateProfileIntA("playlist", "NumberOfEntries", 7, file.c_str()), c.count);
        for (const Reader& reader : readers())
            EXPECT_EQ(reader.readInt("playlist", "NumberOfEntries", 7, file.c_str()), c.count) << reader.name;
    }
}

// A reading answers from the file it opened, whatever is renamed over that name afterwards (where
// the platform lets a file that is open be replaced), for
// the reader's keys and any other key of its section; a call for another section or another file
// is read afresh.
TEST_F(ProfileFiles, AReadingKeepsTheFileItOpened) {
    const std::string file = write("reading.ini", "[s]\nk=old\nNumberOfEntries=1\nFile1=a\n[t]\nk=t-old\n");
    const std::string other = write("other.ini", "[s]\nk=elsewhere\n");
    const profile::Section reading(file.c_str(), " S ");
    writeBytes(path("next.ini"), "[s]\nk=new\nNumberOfEntries=2\nFile1=b\nj=added\n[t]\nk=t-new\n");
    // Windows refuses to replace a file that is open; elsewhere the reading keeps the one it opened
    std::error_code refused;
    fs::rename(path("next.ini"), file, refused);
    const char* otherSection = refused ? "t-old" : "t-new";
    const struct {
        const char* what;
        const char* section;
        const char* key;
        const char* fileName;
        const char* expected;
    } cases[] = {
        {"a File key", "s", "File1", file.c_str(), "a"},
        {"another key of the section", "s", "k", file.c_str(), "old"},
        {"its name in other letter case and blanks", "\tS", "K ", file.c_str(), "old"},
        {"a key added since is not there", "s", "j", file.c_str(), "d"},
        {"another section of the file, as it is now", "t", "k", file.c_str(), otherSection},
        {"another file", "s", "k", other.c_str(), "elsewhere"},
    };
    char buffer[kCap];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reading.GetPrivateProfileStringA(c.section, c.key, "d", buffer, kCap, c.fileName);
        EXPECT_STREQ(buffer, c.expected);
    }
    EXPECT_EQ(reading.GetPrivateProfileIntA("s", "NumberOfEntries", 0, file.c_str()), 1u);
    EXPECT_EQ(reading.GetPrivateProfileIntA("S", "numberofentries", 0, file.c_str()), 1u);
}

// The next n with a value that is not empty for which the section holds "File<n>" as "File%d"
// writes it, names compared as the profile compares them.
TEST_F(ProfileFiles, FileIndicesPresent) {
    static constexpr struct {
        const char* what;
        std::string_view section;
        UINT after;  // nextFileIndex(after) ...
        UINT next;   // ... gives this
    } cases[] = {
        {"none", "a=1\n", 0, 0},
        {"the next in number, not in the file", "File3=x\nFile12=x\nFile7=x\n", 3, 7},
        {"names in other letter case and blanks", "  fILE9 = x\nFile2=x\n", 2, 9},
        {"an empty value names its key but has no value", "File1=x\nFile5=\nFile6=\"\"\nFile7=\0x\n"sv, 1, 0},
        {"a NUL after a quote leaves the quote, a value", "File1=x\nFile8=\"\0\"\n"sv, 1, 8},
        {"a value of blanks is empty", "File4=\t \x1A\nFile6=y\n", 0, 6},
        {"a leading zero names no index", "File1=x\nFile007=x\n", 1, 0},
        {"File0 names no index asked for", "File0=x\nFile3=x\n", 0, 3},
        {"a sign names no index", "File+4=x\nFile-4=x\n", 0, 0},
        {"other characters after the digits", "File8a=x\nFile 8=x\nFile8.=x\n", 0, 0},
        {"the largest signed 32-bit index", "File2147483647=x\n", 2147483646u, 2147483647u},
        {"an index past it is no index", "File2147483648=x\nFile99999999999=x\nFile2=x\n", 2, 0},
        {"a line without '=' is no key", "File6\nFile1=x\n", 1, 0},
        {"a commented key is no key", ";File6=x\nFile1=x\n", 0, 1},
        {"keys of another section do not count", "File1=x\n[other]\nFile9=x\n", 1, 0},
        {"the first of a name counts", "File3=\nFile3=x\nfile4=y\n", 0, 4},
        {"the first of a name counts when a later one is empty", "File3=x\nFile4=y\nFILE3=\n", 0, 3},
        {"prefix alone", "File=x\n", 0, 0},
        {"numbers one after another, asked before the first", "File7=x\nFile5=x\nFile6=x\n", 1, 5},
        {"numbers one after another from 0, an empty one skipped", "File0=x\nFile1=\nFile2=y\n", 0, 2},
        {"numbers one after another, asked at the last", "File1=x\nFile2=y\n", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = writeCase("[playlist]\n" + std::string(c.section));
        const profile::Section playlist(file.c_str(), "playlist");
        EXPECT_EQ(playlist.nextFileIndex(c.after), c.next);
    }
}

// The reader's keys are found wherever they lie, however many other keys and long values the
// section holds: what a reading keeps does not follow them.
TEST_F(ProfileFiles, ManyOtherKeysAndLongValuesCostNoLookup) {
    std::string text = "[playlist]\nNumberOfEntries=1\nFile1=x\n";
    constexpr std::size_t kOtherBytes = 16 * 1024 * 1024;
    std::string others;
    while (others.size() < 4096) others += "a=b\n";
    while (text.size() < kOtherBytes) text += others;
    text += "Long=" + std::string(3 * 1024 * 1024, 'v') + "\nFile2=y\n";
    const std::string file = writeCase(text);
    const profile::Section playlist(file.c_str(), "playlist");
    char buffer[kCap];
    EXPECT_EQ(playlist.GetPrivateProfileIntA("playlist", "NumberOfEntries", 0, file.c_str()), 1u);
    playlist.GetPrivateProfileStringA("playlist", "File1", "d", buffer, kCap, file.c_str());
    EXPECT_STREQ(buffer, "x");
    playlist.GetPrivateProfileStringA("playlist", "File2", "d", buffer, kCap, file.c_str());
    EXPECT_STREQ(buffer, "y");
    EXPECT_EQ(playlist.GetPrivateProfileStringA("playlist", "Long", "d", buffer, kCap, file.c_str()), kCap - 1);
}

// A reading that cannot get the memory it needs raises E_OUTOFMEMORY, so that a load reports it
// instead of reading an empty playlist; every allocation in turn fails, until one run reaches none.
TEST_F(ProfileFiles, ReadingWithoutMemoryRaisesOutOfMemory) {
    if (!test_hooks::available) GTEST_SKIP() << "fault injection exists only in the stand-in";
    const std::string file = writeCase(utf16(u"[playlist]\nNumberOfEntries=1\nFile1=x\n", false));
    for (unsigned nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        test_hooks::failAllocation(nth);
        try {
            const profile::Section playlist(file.c_str(), "playlist");
            test_hooks::reset();
            ASSERT_FALSE(test_hooks::faultReached()) << "a failed allocation was not raised";
            EXPECT_EQ(playlist.GetPrivateProfileIntA("playlist", "NumberOfEntries", 0, file.c_str()), 1u);
            break;
        } catch (const ComError& e) {
            test_hooks::reset();
            EXPECT_EQ(e.hr(), E_OUTOFMEMORY);
        }
    }
}

// A file that grows while it is read ends where it ended when it was opened: what is appended
// after the open is never read, neither by the reading's pass nor by the values read later.
TEST_F(ProfileFiles, AppendedAfterTheOpenIsNotRead) {
    const std::string file = write("appended.pls", "[playlist]\nNumberOfEntries=2\nFile1=a");
    const profile::Section playlist(file.c_str(), "playlist");
    {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << "bc\nFile2=z\nTitle1=t\n";
    }
    char buffer[kCap];
    for (const char* key : {"File1", "File2", "Title1"}) {
        SCOPED_TRACE(key);
        playlist.GetPrivateProfileStringA("playlist", key, "d", buffer, kCap, file.c_str());
        EXPECT_STREQ(buffer, key == std::string("File1") ? "a" : "d");
    }
    EXPECT_EQ(playlist.nextFileIndex(1), 0u);
}

// The same while a second thread appends keys as fast as it can during the reading's pass: the
// reading ends, with every key that was there before it was made and none written after it.
TEST_F(ProfileFiles, GrowingFileEndsWhereItEndedAtTheOpen) {
    constexpr UINT kFirst = 1000000;  // seven digits: every line has the same length
    constexpr std::uintmax_t kMostBytes = 64 * 1024 * 1024;
    const std::string header = "[playlist]\nNumberOfEntries=1\n";
    const auto line = [](UINT n) { return "File" + std::to_string(n) + "=" + std::string(19, 'x') + "\n"; };
    const std::size_t lineSize = line(kFirst).size();
    const std::string file = write("growing.pls", header + line(kFirst));
    // the highest key that a file of this size holds, a cut last line counted
    const auto highestWithin = [&](std::uintmax_t size) {
        return static_cast<UINT>(kFirst + (size - header.size()) / lineSize);
    };
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        std::string block;
        for (UINT n = kFirst + 1; !stop && (n - kFirst) * lineSize < kMostBytes; n += 4096) {
            block.clear();
            for (UINT k = n; k < n + 4096; ++k) block += line(k);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            out.flush();
        }
    });
    while (fs::file_size(file) < 4 * 1024 * 1024) std::this_thread::yield();
    const std::uintmax_t before = fs::file_size(file);
    UINT highest = 0;
    {
        const profile::Section playlist(file.c_str(), "playlist");
        for (UINT n = playlist.nextFileIndex(0); n != 0; n = playlist.nextFileIndex(n)) highest = n;
    }
    const std::uintmax_t after = fs::file_size(file);
    stop = true;
    writer.join();
    EXPECT_GE(highest, highestWithin(before) - 1);
    EXPECT_LE(highest, highestWithin(after));
}

// Runs work(0), ..., work(count - 1), each on a thread of its own, and waits for them all.
void runOnThreads(int count, const std::function<void(int)>& work) {
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back(work, i);
    for (std::thread& thread : threads) thread.join();
}

// Callers on several threads read while one thread replaces a file again and again (each time
// whole, by renaming a new file over it): every answer comes from one whole state of a file, or
// is the default while the platform shows the file as missing for a moment (Wine does).
TEST_F(ProfileFiles, ThreadsReadWhileAFileIsReplaced) {
    constexpr int kReaders = 5;
    constexpr int kRounds = 200;
    constexpr INT kMissing = 99;
    const std::string steady = writeCase("[s]\nk=steady\n");
    const std::string replaced = write("replaced.ini", "[s]\nk=1\n");
    std::atomic<int> wrong{0};
    runOnThreads(kReaders + 1, [&](int index) {
        char buffer[32];
        for (int round = 0; round < kRounds; ++round) {
            if (index == 0) {
                const std::string next = path("next.ini");
                writeBytes(next, round % 2 ? "[s]\nk=1\n" : "[s]\nk=22\n");
                // a reader that has the file open may hold up its replacement on Windows
                std::error_code busy;
                do fs::rename(next, replaced, busy);
                while (busy);
                continue;
            }
            profile::GetPrivateProfileStringA("s", "k", "", buffer, sizeof buffer, steady.c_str());
            if (std::string(buffer) != "steady") ++wrong;
            const UINT value = profile::GetPrivateProfileIntA("s", "k", kMissing, replaced.c_str());
            if (value != 1 && value != 22 && value != static_cast<UINT>(kMissing)) ++wrong;
        }
    });
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace profile_test

// The profile reader: the syntax it reads, the file it finds, when it reads it, and one reading
// of a section asked key by key. On Windows every table is also answered by the platform's own reader, so the test
// shows that the two agree; where Wine's reader is known to answer otherwise than Windows', the
// case says so and what Wine gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/com_error.h"
#include "platform/profile.h"
#include "platform/test_hooks.h"
#include "pls/pls_format.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using namespace std::string_view_literals;
namespace fs = std::filesystem;

using StringReader = DWORD(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, DWORD, LPCSTR);
using IntReader = UINT(WINAPI*)(LPCSTR, LPCSTR, INT, LPCSTR);

struct Reader {
    const char* name;
    StringReader readString;
    IntReader readInt;
};

// Ours always; on Windows the platform's too.
const std::vector<Reader>& readers() {
    static const std::vector<Reader> all = {
        {"ours", profile::GetPrivateProfileStringA, profile::GetPrivateProfileIntA},
#ifdef _WIN32
        {"kernel32", ::GetPrivateProfileStringA, ::GetPrivateProfileIntA},
#endif
    };
    return all;
}

bool isOurs(const Reader& reader) { return reader.readString == profile::GetPrivateProfileStringA; }

constexpr DWORD kBufferSize = 512;
constexpr char kUntouched = 'Z';

// What a string call gave: its result and the buffer's text.
struct StringAnswer {
    DWORD result = 0;
    std::string text;
};

StringAnswer readString(const Reader& reader, const char* section, const char* key, const char* defaultValue,
                        DWORD capacity, const std::string& file) {
    std::vector<char> buffer(kBufferSize, kUntouched);
    StringAnswer answer;
    answer.result = reader.readString(section, key, defaultValue, buffer.data(), capacity, file.c_str());
    answer.text.assign(buffer.data(), std::min<std::size_t>(answer.result, kBufferSize));
    // the text copied is ended by a NUL right after it
    EXPECT_EQ(buffer.at(answer.result), '\0') << reader.name;
    return answer;
}

// A folder of its own for each test; files are written into it and named by full path.
class ProfileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("profile-test-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    std::string write(const std::string& name, std::string_view bytes) const {
        const std::string file = path(name);
        writeBytes(file, bytes);
        return file;
    }

    // Each case its own file, so that a reader that kept an earlier case could not answer.
    std::string writeCase(std::string_view bytes) { return write("case" + std::to_string(++cases_) + ".ini", bytes); }

    static void writeBytes(const std::string& file, std::string_view bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }

    // A change time later than any this fixture gave before, so that every rewrite shows, even
    // where the clock that stamps files is coarse.
    void touchLater(const std::string& file) {
        fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(10 * ++touches_));
    }

private:
    fs::path folder_;
    int cases_ = 0;
    int touches_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Syntax, read through GetPrivateProfileStringA.

struct StringCase {
    const char* what;
    std::string_view file;
    const char* section;
    const char* key;
    const char* defaultValue;
    DWORD capacity;
    std::string_view expected;  // the text; the result is its length
    const char* wineDiffers;    // where Wine's reader is known to differ: why, and what it gives
    std::string_view wineGives;
};

constexpr DWORD kCap = 64;

static constexpr StringCase stringCases[] = {
    // names
    {"names ignore case and blanks",
     "[ Playlist ]\n  FILE1  =  a b  \n",
     "playlist",
     "file1",
     "",
     kCap,
     "a b",
     nullptr,
     {}},
    {"blanks around the names asked for", "[playlist]\nFile1=x\n", " playlist ", "File1\t", "", kCap, "x", nullptr, {}},
    {"tabs, vertical tabs, form feeds are blanks",
     "\t[s]\t\n\v\fk\t=\f x\v\t\n",
     "s",
     "k",
     "d",
     kCap,
     "x",
     nullptr,
     {}},
    {"a blank inside a name is kept", "[s]\nFile 1=x\n", "s", "File 1", "d", kCap, "x", nullptr, {}},
    {"a no-break space is no blank", "[s]\n\xA0k=x\n", "s", "k", "d", kCap, "d", nullptr, {}},
    {"text after the header's ']' is ignored", "[s] junk ;c\nk=x\n", "s", "k", "d", kCap, "x", nullptr, {}},
    {"the last ']' closes the header", "[a]b]\nk=x\n", "a]b", "k", "d", kCap, "x", nullptr, {}},
    {"'[' without ']' opens no section", "[t\nk=x\n", "t", "k", "d", kCap, "d", nullptr, {}},
    {"'[' without ']' may start a key", "[s]\n[k=x\n", "s", "[k", "d", kCap, "x", nullptr, {}},
    {"keys before any header have the unnamed section", "k=x\n[s]\n", "", "k", "d", kCap, "x", nullptr, {}},
    {"a value may hold '='", "[s]\nk=a=b\n", "s", "k", "d", kCap, "a=b", nullptr, {}},
    // quotes
    {"double quotes go", "[s]\nk=\"abc\"\n", "s", "k", "", kCap, "abc", nullptr, {}},
    {"single quotes go", "[s]\nk='abc'\n", "s", "k", "", kCap, "abc", nullptr, {}},
    {"quotes of two kinds stay", "[s]\nk=\"abc'\n", "s", "k", "", kCap, "\"abc'", nullptr, {}},
    {"an opening quote alone stays", "[s]\nk=\"abc\n", "s", "k", "", kCap, "\"abc", nullptr, {}},
    {"a closing quote alone stays", "[s]\nk=abc\"\n", "s", "k", "", kCap, "abc\"", nullptr, {}},
    {"a lone quote stays", "[s]\nk=\"\n", "s", "k", "", kCap, "\"", nullptr, {}},
    {"two quotes give an empty value", "[s]\nk=\"\"\n", "s", "k", "d", kCap, "", nullptr, {}},
    {"blanks inside quotes are kept", "[s]\nk=\" a \"\n", "s", "k", "", kCap, " a ", nullptr, {}},
    {"only the outer pair goes", "[s]\nk=\"a\"b\"\n", "s", "k", "", kCap, "a\"b", nullptr, {}},
    {"quotes after the blanks are trimmed", "[s]\nk=  'a'  \n", "s", "k", "", kCap, "a", nullptr, {}},
    {"a quote inside is no end", "[s]\nk=\"a\" x\n", "s", "k", "", kCap, "\"a\" x", nullptr, {}},
    // comments
    {"a line beginning with ';' is a comment", "[s]\n;k=1\nk=2\n", "s", "k", "", kCap, "2", nullptr, {}},
    {"blanks before ';' still make a comment", "[s]\n  ;k=1\nk=2\n", "s", "k", "", kCap, "2", nullptr, {}},
    {"a later ';' belongs to the value", "[s]\nk=1 ;c\n", "s", "k", "", kCap, "1 ;c", nullptr, {}},
    {"'#' is no comment", "[s]\n#k=1\n", "s", "#k", "", kCap, "1", nullptr, {}},
    {"a commented header opens no section", ";[s]\nk=1\n[s]\nk=2\n", "s", "k", "", kCap, "2", nullptr, {}},
    // lines without a value
    {"a line without '=' is no key", "[s]\nk\nk=2\n", "s", "k", "d", kCap, "2",
     "Wine takes a line without '=' for a key of no value, which hides later keys of its name", "d"},
    {"a key with nothing after '=' is empty, not missing", "[s]\nk=\n", "s", "k", "d", kCap, "", nullptr, {}},
    {"a key with only blanks after '=' is empty", "[s]\nk=   \n", "s", "k", "d", kCap, "", nullptr, {}},
    // the first one wins
    {"the first of two keys", "[s]\nk=1\nk=2\n", "s", "k", "", kCap, "1", nullptr, {}},
    {"the first of two keys differing in case", "[s]\nk=1\nK=2\n", "s", "k", "", kCap, "1", nullptr, {}},
    {"the first of two sections", "[s]\nk=1\n[S]\nk=2\n", "s", "k", "", kCap, "1", nullptr, {}},
    {"a repeated section adds no keys", "[s]\na=1\n[t]\n[s]\nb=2\n", "s", "b", "d", kCap, "d", nullptr, {}},
    {"a key of another section is not found", "[s]\n[t]\nk=1\n", "s", "k", "d", kCap, "d", nullptr, {}},
    // line ends
    {"CR-LF line ends", "[s]\r\nk=1\r\nj=2\r\n", "s", "j", "", kCap, "2", nullptr, {}},
    {"CR line ends", "[s]\rk=1\rj=2\r", "s", "j", "", kCap, "2", nullptr, {}},
    {"LF-CR line ends", "[s]\n\rk=1\n\rj=2", "s", "j", "", kCap, "2", nullptr, {}},
    {"no line end after the last line", "[s]\nk=1", "s", "k", "", kCap, "1", nullptr, {}},
    {"CR before CR-LF", "[s]\nk=a\r\r\nj=2", "s", "k", "", kCap, "a", nullptr, {}},
    // bytes
    {"a NUL byte ends the value", "[s]\nk=ab\0cd\nj=2\n"sv, "s", "k", "", kCap, "ab", nullptr, {}},
    {"a NUL byte ends only its line", "[s]\nk=ab\0cd\nj=2\n"sv, "s", "j", "", kCap, "2", nullptr, {}},
    // Ctrl-Z: a blank where blanks are trimmed, text elsewhere
    {"Ctrl-Z inside a value is text",
     "[s]\nk=a\x1A"
     "b\n",
     "s",
     "k",
     "",
     kCap,
     "a\x1A"
     "b",
     nullptr,
     {}},
    {"Ctrl-Z around a value is trimmed",
     "[s]\nk=\x1A"
     "ab \x1A\x1A\n",
     "s",
     "k",
     "",
     kCap,
     "ab",
     nullptr,
     {}},
    {"Ctrl-Z around a name is trimmed",
     "[s]\n\x1A"
     "k\x1A=ab\n",
     "s",
     "k",
     "",
     kCap,
     "ab",
     nullptr,
     {}},
    {"Ctrl-Z around a section name is trimmed", "\x1A[\x1As\x1A]\nk=ab\n", "s", "k", "", kCap, "ab", nullptr, {}},
    {"Ctrl-Z before ';' still makes a comment", "[s]\n\x1A;k=1\nk=2\n", "s", "k", "", kCap, "2", nullptr, {}},
    {"Ctrl-Z after the quotes is trimmed", "[s]\nk=\"ab\"\x1A\n", "s", "k", "", kCap, "ab", nullptr, {}},
    {"Ctrl-Z inside the quotes is kept", "[s]\nk=\"ab\x1A\"\n", "s", "k", "", kCap, "ab\x1A", nullptr, {}},
    {"Ctrl-Z ending the file", "[s]\nk=ab\x1A", "s", "k", "", kCap, "ab", nullptr, {}},
    {"other control characters are text", "[s]\nk=ab\x1B\n", "s", "k", "", kCap, "ab\x1B", nullptr, {}},
    // two bytes that are text in each code page the tests run with (1252, 932, 65001 natively)
    {"text in the ANSI code page passes unchanged", "[s]\nk=\x82\xA0\n", "s", "k", "", kCap, "\x82\xA0", nullptr, {}},
    // the default
    {"a missing key gives the default", "[s]\nk=1\n", "s", "j", "dd", kCap, "dd", nullptr, {}},
    {"a missing section gives the default", "[s]\nk=1\n", "t", "k", "dd", kCap, "dd", nullptr, {}},
    {"an empty file gives the default", "", "s", "k", "dd", kCap, "dd", nullptr, {}},
    {"the default loses trailing spaces", "", "s", "k", "  d e  ", kCap, "  d e", nullptr, {}},
    {"the default loses no trailing tab", "", "s", "k", "a \t ", kCap, "a \t", nullptr, {}},
    {"the default keeps its first character", "", "s", "k", "   ", kCap, " ", nullptr, {}},
    {"the default loses its quotes", "", "s", "k", "\"d\"  ", kCap, "d", nullptr, {}},
    {"a default of two quotes is empty", "", "s", "k", "\"\"", kCap, "", nullptr, {}},
    {"a null default is empty", "", "s", "k", nullptr, kCap, "", nullptr, {}},
    // cut to the buffer
    {"a value one byte too long is cut", "[s]\nk=abcdef\n", "s", "k", "", 6, "abcde", nullptr, {}},
    {"a value that just fits", "[s]\nk=abcdef\n", "s", "k", "", 7, "abcdef", nullptr, {}},
    {"a buffer of one byte holds the NUL", "[s]\nk=abcdef\n", "s", "k", "", 1, "", nullptr, {}},
    {"quotes go before the value is cut", "[s]\nk=\"abcdef\"\n", "s", "k", "", 4, "abc", nullptr, {}},
    {"a long default is cut", "", "s", "k", "abcdefgh", 4, "abc", nullptr, {}},
};

TEST_F(ProfileFiles, StringSyntax) {
    for (const StringCase& c : stringCases) {
        SCOPED_TRACE(c.what);
        const std::string file = writeCase(c.file);
        for (const Reader& reader : readers()) {
            SCOPED_TRACE(reader.name);
            const bool wine = !isOurs(reader) && c.wineDiffers;
            const std::string_view expected = wine ? c.wineGives : c.expected;
            const StringAnswer answer = readString(reader, c.section, c.key, c.defaultValue, c.capacity, file);
            EXPECT_EQ(answer.text, expected) << (wine ? c.wineDiffers : "");
            EXPECT_EQ(answer.result, expected.size());
        }
    }
}

// Names in a double-byte code page: a trail byte that looks like an ASCII capital is part of its
// character, not a letter to fold. Seen only where the ANSI code page has lead bytes (the variant
// that runs with code page 932).
TEST_F(ProfileFiles, DoubleByteNames) {
    constexpr BYTE kLead = 0x83;
    if (!IsDBCSLeadByteEx(CP_ACP, kLead)) GTEST_SKIP() << "the ANSI code page has no lead bytes";
    static constexpr struct {
        const char* what;
        std::string_view file;
        const char* section;
        const char* key;
        std::string_view expected;
    } cases[] = {
        {"characters differing in a letter-like trail byte differ", "[\x83\x41]\nk=x\n", "\x83\x61", "k", "d"},
        {"a double-byte name matches itself", "[s]\n\x83\x41=x\n", "s", "\x83\x41", "x"},
        {"a letter after a double-byte character still folds", "[\x83\x41Z]\nk=x\n", "\x83\x41z", "k", "x"},
        {"a letter after two lead-byte values still folds", "[\x83\x83Z]\nk=x\n", "\x83\x83z", "k", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = writeCase(c.file);
        for (const Reader& reader : readers()) {
            SCOPED_TRACE(reader.name);
            EXPECT_EQ(readString(reader, c.section, c.key, "d", kCap, file).text, c.expected);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Integers, read through GetPrivateProfileIntA from "[s]" "k".

struct IntCase {
    const char* what;
    std::string_view file;
    INT defaultValue;
    UINT expected;
    const char* wineDiffers;  // where Wine's reader is known to differ: why, and what it gives
    UINT wineGives;
};

constexpr INT kDefault = 7;

static constexpr IntCase intCases[] = {
    {"decimal", "[s]\nk=42\n", kDefault, 42, nullptr, 0},
    {"leading digits only", "[s]\nk=42A\n", kDefault, 42, nullptr, 0},
    {"no digit gives 0, not the default", "[s]\nk=B\n", kDefault, 0, nullptr, 0},
    {"a plus sign", "[s]\nk=+1\n", kDefault, 1, nullptr, 0},
    {"a minus sign wraps", "[s]\nk=-1\n", kDefault, 4294967295u, nullptr, 0},
    {"a large value wraps modulo 2^32", "[s]\nk=4294967297\n", kDefault, 1, nullptr, 0},
    {"a larger value wraps modulo 2^32", "[s]\nk=99999999999\n", kDefault, 1215752191u, nullptr, 0},
    {"a large negative value wraps", "[s]\nk=-4294967295\n", kDefault, 1, nullptr, 0},
    {"two signs give 0", "[s]\nk=--1\n", kDefault, 0, nullptr, 0},
    {"a blank after the sign gives 0", "[s]\nk=- 1\n", kDefault, 0, nullptr, 0},
    {"a leading zero is no octal", "[s]\nk=010\n", kDefault, 10, nullptr, 0},
    {"0x reads hexadecimal", "[s]\nk=0x10\n", kDefault, 16, nullptr, 0},
    {"hexadecimal digits", "[s]\nk=0xAf\n", kDefault, 175, nullptr, 0},
    {"0X is no prefix", "[s]\nk=0X1f\n", kDefault, 0, nullptr, 0},
    {"a sign before 0x", "[s]\nk=-0x10\n", kDefault, 4294967280u, nullptr, 0},
    {"0o reads octal", "[s]\nk=0o17\n", kDefault, 15, nullptr, 0},
    {"0o stops at 8", "[s]\nk=0o8\n", kDefault, 0, nullptr, 0},
    {"0b reads binary", "[s]\nk=0b101\n", kDefault, 5, nullptr, 0},
    {"a prefix without digits", "[s]\nk=0x\n", kDefault, 0, nullptr, 0},
    {"a prefix after a digit", "[s]\nk=00x5\n", kDefault, 0, nullptr, 0},
    {"blanks around", "[s]\nk= 7 \n", 9, 7, nullptr, 0},
    {"a blank ends the digits", "[s]\nk=4 2\n", kDefault, 4, nullptr, 0},
    {"a comment is no end of the value", "[s]\nk=12;c\n", kDefault, 12, nullptr, 0},
    {"no exponent", "[s]\nk=1e3\n", kDefault, 1, nullptr, 0},
    {"quotes go", "[s]\nk=\"42\"\n", kDefault, 42, nullptr, 0},
    {"blanks inside quotes are skipped", "[s]\nk=\"\t 42\"\n", kDefault, 42, nullptr, 0},
    {"control characters before the digits are skipped", "[s]\nk=\"\x01 5\"\n", kDefault, 5, nullptr, 0},
    {"leading zeros, however many", "[s]\nk=000000000000000000000000000000042\n", kDefault, 42,
     "Wine reads the first 29 characters only", 0},
    {"an empty value gives the default", "[s]\nk=\n", kDefault, kDefault, nullptr, 0},
    {"only blanks give the default", "[s]\nk=   \n", kDefault, kDefault, nullptr, 0},
    {"two quotes give the default", "[s]\nk=\"\"\n", kDefault, kDefault, nullptr, 0},
    {"a line without '=' gives the default", "[s]\nk\n", kDefault, kDefault, nullptr, 0},
    {"a missing key gives the default", "[s]\nj=1\n", kDefault, kDefault, nullptr, 0},
    {"a missing section gives the default", "[t]\nk=1\n", kDefault, kDefault, nullptr, 0},
    {"a negative default comes back unsigned", "[s]\n", -5, 4294967291u, nullptr, 0},
};

TEST_F(ProfileFiles, IntegerSyntax) {
    for (const IntCase& c : intCases) {
        SCOPED_TRACE(c.what);
        const std::string file = writeCase(c.file);
        for (const Reader& reader : readers()) {
            SCOPED_TRACE(reader.name);
            const bool wine = !isOurs(reader) && c.wineDiffers;
            EXPECT_EQ(reader.readInt("s", "k", c.defaultValue, file.c_str()), wine ? c.wineGives : c.expected)
                << (wine ? c.wineDiffers : "");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Files marked as UTF-16 or UTF-8 by a byte-order mark at the start: read, and their text
// converted to the ANSI code page.

std::string ansi(const std::u16string& text) {
    std::basic_string<WCHAR> units(text.begin(), text.end());
    const int count = static_cast<int>(units.size());
    const int size = WideCharToMultiByte(CP_ACP, 0, units.data(), count, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, units.data(), count, &out[0], size, nullptr, nullptr);
    return out;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

std::string utf8(const std::u16string& text) {
    std::basic_string<WCHAR> units(text.begin(), text.end());
    const int count = static_cast<int>(units.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, units.data(), count, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, units.data(), count, &out[0], size, nullptr, nullptr);
    return out;
}

std::string utf16(const std::u16string& text, bool bigEndian, bool mark = true) {
    std::string bytes;
    for (char16_t unit : (mark ? u"\xFEFF" : u"") + text) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

TEST_F(ProfileFiles, MarkedEncodings) {
    static const struct {
        const char* what;
        std::string bytes;
        const char* key;
        std::string expected;
        const char* wineDiffers = nullptr;  // where Wine's reader is known not to answer as Windows does: why
    } cases[] = {
        {"little-endian", utf16(u"[s]\r\nk=caf\u00E9 \u3042\r\n", false), "k", ansi(u"caf\u00E9 \u3042")},
        {"big-endian", utf16(u"[S]\nk='quoted'\n", true), "k", "quoted"},
        {"CR line ends", utf16(u"[s]\rk=1\rj=2\r", false), "j", "2"},
        {"an odd last byte is a unit of its own", utf16(u"[s]\nk=ab", false) + 'c', "k", "abc",
         "Wine's answer for a lone last byte varies from run to run (\"abc\", \"ab?\"), so it is not compared"},
        {"without a byte-order mark it is no UTF-16", utf16(u"[s]\nk=x\n", false, false), "k", "d"},
        {"a byte-order mark alone", utf16(u"", false), "k", "d"},
        {"UTF-8: the mark is skipped", std::string(kUtf8Mark) + "[s]\nk=1\n", "k", "1"},
        {"UTF-8: before the first header", std::string(kUtf8Mark) + "k=1\n[s]\nk=2\n", "k", "2"},
        {"UTF-8: text converted", std::string(kUtf8Mark) + "[s]\nk=caf\xC3\xA9 \xE3\x81\x82\n", "k",
         ansi(u"caf\u00E9 \u3042")},
        {"UTF-8: a character cut short", std::string(kUtf8Mark) + "[s]\nk=a\xE9z\n", "k", ansi(u"a\uFFFDz")},
        {"UTF-8: a character cut short by the end", std::string(kUtf8Mark) + "[s]\nk=a\xC3", "k", ansi(u"a\uFFFD")},
        {"UTF-8: Ctrl-Z trimmed", std::string(kUtf8Mark) + "[s]\nk=x\x1A\n", "k", "x"},
        {"only a whole mark at the start is one", std::string(kUtf8Mark.substr(0, 2)) + "[s]\nk=1\n", "k", "d"},
        {"a mark after the start is text", "\n" + std::string(kUtf8Mark) + "[s]\nk=1\n", "k", "d"},
        {"two marks: the second is text", std::string(kUtf8Mark) + std::string(kUtf8Mark) + "[s]\nk=1\n", "k", "d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = writeCase(c.bytes);
        for (const Reader& reader : readers()) {
            SCOPED_TRACE(reader.name);
            if (!isOurs(reader) && c.wineDiffers) continue;
            EXPECT_EQ(readString(reader, "s", c.key, "d", kCap, file).text, c.expected);
        }
    }
}

// A file is read in pieces of 64 KiB: a header, a line or a character (of UTF-16 or UTF-8) that spans two pieces reads
// as it would in one. Each case moves its text across the first piece's end.
TEST_F(ProfileFiles, TextAcrossThePiecesOfAFile) {
    constexpr std::size_t kPiece = 64 * 1024;
    for (std::size_t at = kPiece - 8; at <= kPiece + 2; ++at) {
        SCOPED_TRACE(at);
        // "[playlist]" begins at byte `at`
        const std::string bytes = ";" + std::string(at - 2, 'x') + "\n[playlist]\r\nFile1=value\r\n";
        // the surrogate pair begins at code unit `at / 2`, the byte-order mark being the first
        const std::u16string units = u";" + std::u16string(at / 2 - 10, u'x') + u"\n[s]\nk=a\U0001F600b\n";
        // the three bytes of a UTF-8 character begin at byte `at`
        const std::string utf8 = std::string(kUtf8Mark) + ";" + std::string(at - 11, 'x') + "\n[s]\nk=\xE3\x81\x82\n";
        const std::string narrow = writeCase(bytes);
        const std::string wide = writeCase(utf16(units, false));
        const std::string marked = writeCase(utf8);
        for (const Reader& reader : readers()) {
            SCOPED_TRACE(reader.name);
            EXPECT_EQ(readString(reader, "playlist", "File1", "d", kCap, narrow).text, "value");
            EXPECT_EQ(readString(reader, "s", "k", "d", kCap, wide).text, ansi(u"a\U0001F600b"));
            EXPECT_EQ(readString(reader, "s", "k", "d", kCap, marked).text, ansi(u"\u3042"));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The buffer and the call's arguments.

TEST_F(ProfileFiles, PlaylistEntryOfMaximalLengthIsCutTo260Bytes) {
    constexpr DWORD kEntryBuffer = PLSFormat::kValueBytes;
    const std::string fits(kEntryBuffer - 1, 'f');
    const std::string file = writeCase("[playlist]\nFile1=" + fits + "\nFile2=" + fits + "xyz\n");
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        const StringAnswer whole = readString(reader, "playlist", "File1", "", kEntryBuffer, file);
        EXPECT_EQ(whole.text, fits);
        EXPECT_EQ(whole.result, 260u);
        const StringAnswer cut = readString(reader, "playlist", "File2", "", kEntryBuffer, file);
        EXPECT_EQ(cut.text, fits);
        EXPECT_EQ(cut.result, 260u);
    }
}

TEST_F(ProfileFiles, ValueLongerThanAnyLineBufferIsReadWhole) {
    const std::string value(70000, 'v');
    const std::string file = writeCase("[s]\nk=" + value + "\nj=after\n");
    std::vector<char> buffer(value.size() + 1);
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(reader.readString("s", "k", "", buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str()),
                  value.size());
        EXPECT_EQ(std::string(buffer.data()), value);
        EXPECT_EQ(readString(reader, "s", "j", "", kCap, file).text, "after");
    }
}

TEST_F(ProfileFiles, BufferOfNoBytesIsLeftUntouched) {
    const std::string file = writeCase("[s]\nk=value\n");
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        for (const char* key : {"k", "missing"}) {
            char buffer[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
            EXPECT_EQ(reader.readString("s", key, "default", buffer, 0, file.c_str()), 0u);
            EXPECT_EQ(std::string(buffer, sizeof buffer), "ZZZZ");
        }
    }
}

// The platform enumerates sections or keys for a null name; ours is never asked to and gives
// nothing, which a caller cannot mistake for a value.
TEST_F(ProfileFiles, NullSectionOrKeyGivesAnEmptyBuffer) {
    const std::string file = writeCase("[s]\nk=value\n");
    const Reader& ours = readers().front();
    EXPECT_EQ(readString(ours, nullptr, "k", "d", kCap, file).text, "");
    EXPECT_EQ(readString(ours, "s", nullptr, "d", kCap, file).text, "");
    EXPECT_EQ(ours.readInt(nullptr, "k", kDefault, file.c_str()), static_cast<UINT>(kDefault));
}

// ---------------------------------------------------------------------------------------------
// The file a name denotes.

TEST_F(ProfileFiles, MissingFileGivesTheDefault) {
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(readString(reader, "s", "k", "d", kCap, path("missing.ini")).text, "d");
        EXPECT_EQ(reader.readInt("s", "k", kDefault, path("missing.ini").c_str()), static_cast<UINT>(kDefault));
    }
}

TEST_F(ProfileFiles, FolderIsNoFile) {
    fs::create_directories(path("folder.ini"));
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(readString(reader, "s", "k", "d", kCap, path("folder.ini")).text, "d");
    }
}

#ifndef _WIN32
// Natively only: a pipe is made with mkfifo. Without a writer its open would wait; it is no file.
TEST_F(ProfileFiles, PipeIsNoFileAndIsNotWaitedOn) {
    const std::string pipe = path("pipe.ini");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(readString(readers().front(), "s", "k", "d", kCap, pipe).text, "d");
    EXPECT_EQ(readString(readers().front(), "s", "k", "d", kCap, "/dev/zero").text, "d");
}
#endif

TEST_F(ProfileFiles, EmptyFileNameFindsNoFile) {
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(readString(reader, "s", "k", "d", kCap, "").text, "d");
        EXPECT_EQ(reader.readInt("s", "k", kDefault, ""), static_cast<UINT>(kDefault));
    }
}

// Where the platform looks for a name without a folder: the Windows directory on Windows, the
// current directory elsewhere.
std::string bareNameFolder() {
#ifdef _WIN32
    char folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
    return std::string(folder, length);
#else
    return fs::current_path().string();
#endif
}

TEST_F(ProfileFiles, BareNameIsLookedUpWhereThePlatformLooks) {
    const std::string name = "profile-test-" + std::to_string(std::random_device{}()) + ".ini";
    const std::string file = (fs::path(bareNameFolder()) / name).string();
    writeBytes(file, "[s]\nk=found\n");
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(readString(reader, "s", "k", "d", kCap, name).text, "found");
    }
    std::error_code ignored;
    fs::remove(file, ignored);
}

#ifdef _WIN32
// Only Windows tells the two folders apart: elsewhere the current directory is where it looks.
TEST_F(ProfileFiles, BareNameIsNotLookedUpInTheCurrentDirectory) {
    const fs::path before = fs::current_path();
    fs::current_path(path(""));
    const std::string name = "profile-test-" + std::to_string(std::random_device{}()) + ".ini";
    writeBytes(path(name), "[s]\nk=found\n");
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(readString(reader, "s", "k", "d", kCap, name).text, "d");
        EXPECT_EQ(readString(reader, "s", "k", "d", kCap, ".\\" + name).text, "found");
    }
    fs::current_path(before);
}
#endif

// ---------------------------------------------------------------------------------------------
// When the file is read: every call (or reading) reads it as it is then, and nothing of it is kept.

// Each rewrite is told apart by its content alone: the same size, and the change time put back
// as it was (as a restore, or a copy that keeps file times, leaves it).
TEST_F(ProfileFiles, RewrittenFileIsReadAfreshWhateverItsSizeAndTime) {
    const std::string file = write("changing.ini", "[s]\nk=first\n");
    const fs::file_time_type time = fs::last_write_time(file);
    static constexpr struct {
        std::string_view bytes;
        const char* expected;
    } versions[] = {
        {"[s]\nk=first\n", "first"},
        {"[s]\nk=other\n", "other"},
        {"[s]\nk=third\n", "third"},
        {"[s]\nk=second, longer\n", "second, longer"},
        {"[s]\n", "d"},
    };
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        for (const auto& version : versions) {
            SCOPED_TRACE(version.expected);
            writeBytes(file, version.bytes);
            fs::last_write_time(file, time);
            EXPECT_EQ(readString(reader, "s", "k", "d", kCap, file).text, version.expected);
        }
    }
}

TEST_F(ProfileFiles, RemovedFileGivesTheDefault) {
    const std::string file = write("removed.ini", "[s]\nk=there\n");
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        writeBytes(file, "[s]\nk=there\n");
        EXPECT_EQ(readString(reader, "s", "k", "d", kCap, file).text, "there");
        fs::remove(file);
        EXPECT_EQ(readString(reader, "s", "k", "d", kCap, file).text, "d");
        EXPECT_EQ(reader.readInt("s", "k", kDefault, file.c_str()), static_cast<UINT>(kDefault));
    }
}

// Many files read in turn: each call answers from its own file.
TEST_F(ProfileFiles, ManyFilesInTurnEachAnswerForThemselves) {
    constexpr int kFiles = 9;
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) files.push_back(writeCase("[s]\nk=" + std::to_string(i) + "\n"));
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < kFiles; ++i) {
            const int which = round == 1 ? kFiles - 1 - i : i;
            EXPECT_EQ(profile::GetPrivateProfileIntA("s", "k", -1, files[which].c_str()), static_cast<UINT>(which));
        }
}

// ---------------------------------------------------------------------------------------------
// One reading of one section, asked key by key.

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
// the same name; a number the file lacks gives the default.
TEST_F(ProfileFiles, SectionAnswersFileKeysInAnyOrder) {
    constexpr int kNames = 3000;
    std::vector<int> forwards(kNames);
    for (int i = 0; i < kNames; ++i) forwards[i] = i + 1;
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
            if (i % 2) text += "FILE" + std::to_string(i) + "=second\n";
        }
        for (int i = 2; i <= kNames; i += 2) text += "fIlE" + std::to_string(i) + "=second\n";
        const std::string file = writeCase(text);
        const profile::Section section(file.c_str(), "playlist");
        char buffer[kCap];
        for (const auto& [asked, order] : orders) {
            SCOPED_TRACE(std::string("asked ") + asked);
            for (int i : order) {
                const std::string key = "file" + std::to_string(i);
                section.GetPrivateProfileStringA("playlist", key.c_str(), "d", buffer, kCap, file.c_str());
                ASSERT_EQ(std::string(buffer), "first " + std::to_string(i));
                const std::string absent = "File" + std::to_string(i + kNames);
                section.GetPrivateProfileStringA("playlist", absent.c_str(), "d", buffer, kCap, file.c_str());
                ASSERT_STREQ(buffer, "d");
            }
        }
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

// The highest n for which the section holds "File<n>" as "File%d" writes it, and the next n with
// a value that is not empty, names compared as the profile compares them.
TEST_F(ProfileFiles, FileIndicesPresent) {
    static constexpr struct {
        const char* what;
        std::string_view section;
        UINT highest;
        UINT after;  // nextFileIndex(after) ...
        UINT next;   // ... gives this
    } cases[] = {
        {"none", "a=1\n", 0, 0, 0},
        {"the highest, not the last", "File3=x\nFile12=x\nFile7=x\n", 12, 3, 7},
        {"names in other letter case and blanks", "  fILE9 = x\nFile2=x\n", 9, 2, 9},
        {"an empty value names its key but has no value", "File1=x\nFile5=\nFile6=\"\"\nFile8=\"\0\"\n"sv, 8, 1, 0},
        {"a value of blanks is empty", "File4=\t \x1A\nFile6=y\n", 6, 0, 6},
        {"a leading zero names no index", "File1=x\nFile007=x\n", 1, 1, 0},
        {"File0 names no index asked for", "File0=x\nFile3=x\n", 3, 0, 3},
        {"a sign names no index", "File+4=x\nFile-4=x\n", 0, 0, 0},
        {"other characters after the digits", "File8a=x\nFile 8=x\nFile8.=x\n", 0, 0, 0},
        {"the largest signed 32-bit index", "File2147483647=x\n", 2147483647u, 2147483646u, 2147483647u},
        {"an index past it is no index", "File2147483648=x\nFile99999999999=x\nFile2=x\n", 2, 2, 0},
        {"a line without '=' is no key", "File6\nFile1=x\n", 1, 1, 0},
        {"a commented key is no key", ";File6=x\nFile1=x\n", 1, 0, 1},
        {"keys of another section do not count", "File1=x\n[other]\nFile9=x\n", 1, 1, 0},
        {"the first of a name counts", "File3=\nFile3=x\nfile4=y\n", 4, 0, 4},
        {"prefix alone", "File=x\n", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = writeCase("[playlist]\n" + std::string(c.section));
        const profile::Section playlist(file.c_str(), "playlist");
        EXPECT_EQ(playlist.highestFileIndex(), c.highest);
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
    EXPECT_EQ(playlist.highestFileIndex(), 1u);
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
        highest = playlist.highestFileIndex();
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

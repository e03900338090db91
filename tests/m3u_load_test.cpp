// Loading M3U and XPL playlists: which pieces of a file become entries, under which keys, and
// what a load does when the location or the platform fails it (the host's failures are in
// load_host_test.cpp). After every load each reference the reader obtained has been released
// exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "m3u/text_stream.h"
#include "platform/test_hooks.h"
#include "support/fault_sweep.h"
#include "support/load.h"
#include "support/load_cases.h"
#include "support/standin_only.h"

namespace {

using host::Entries;

// Runs small playlists through the M3U reader and compares what the host receives with entries
// worked out by hand. The table tests cover a whole load. The M3UPieces tests work one layer lower
// and drive TextStream through a ByteSource, so that they can choose where the reads end. The
// location tests set up a MetaStorage themselves, calling initialise before setLocation and load.
// The last test injects faults and expects a load that still succeeds with the entries offered
// before the fault.
std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// --- Which pieces become entries.

// In every table of loads the tracks created are one per piece, comments included.
template <std::size_t N>
void expectM3ULoads(const LoadCase (&cases)[N]) {
    expectLoads<M3UFormat>(cases, "list.m3u");
}

TEST(M3ULoad, PublishesEveryPieceButCommentsUnderRunningKeys) {
    // The last number of a row is the count of tracks created, which can exceed the entries. In
    // the third row five pieces create five tracks, but the two comments take no key, so A, the
    // empty line and B get 0, 1 and 2.
    const LoadCase cases[] = {
        {"empty file", "", {}, 0},
        {"comments only", "#EXTM3U\n#EXTINF:1,x\n", {}, 2},
        {"keys count published entries only", "#EXTM3U\nA\n#c\n\nB\n", {{0, "A"}, {1, ""}, {2, "B"}}, 5},
        {"a line of blanks keeps its blanks", "  \n", {{0, "  "}}, 1},
        {"a # after blanks or inside is text", " #x\na#b\n", {{0, " #x"}, {1, "a#b"}}, 2},
        {"a last line without a line end", "a\nlast", {{0, "a"}, {1, "last"}}, 2},
        {"relative paths are handed on as written", "..\\x.mp3\nsub/y.mp3\n", {{0, "..\\x.mp3"}, {1, "sub/y.mp3"}}, 2},
    };
    expectM3ULoads(cases);
}

TEST(M3ULoad, LineEndsAreCutByTheLastCrThenTheLastLf) {
    // The search for a CR comes first and wins over an LF further on: "a\rb\n" is cut at the CR
    // and loses the b. With two CRs the last one counts, so "a\rb\r" keeps its first CR as text.
    const LoadCase cases[] = {
        {"LF", "a\nb\n", {{0, "a"}, {1, "b"}}, 2},
        {"CR LF", "a\r\nb\r\n", {{0, "a"}, {1, "b"}}, 2},
        {"mixed", "a\r\nb\n", {{0, "a"}, {1, "b"}}, 2},
        {"a lone CR inside a line cuts the text there", "a\rb\n", {{0, "a"}}, 1},
        {"CR-only line ends make one piece cut at its last CR", "a\rb\r", {{0, "a\rb"}}, 1},
        {"text after the last CR is lost", "a\rb", {{0, "a"}}, 1},
        {"a CR before the end of the file is kept as a CR", "a\r", {{0, "a"}}, 1},
    };
    expectM3ULoads(cases);
}

TEST(M3ULoad, LongLinesArriveAsPiecesOfAtMost1023Bytes) {
    // The line end counts towards the 1023 bytes, and CR LF counts as one byte because it is
    // already folded to LF. So 1022 bytes and a line end just fit, while 1023 bytes push the LF
    // into a piece of its own, which becomes an empty entry. A line of 2500 splits into 1023 +
    // 1023 + 454.
    const std::string x1022 = repeat('x', 1022), x1023 = repeat('x', 1023);
    const std::string comment = "#" + repeat('c', 1100);  // pieces "#c..." (1023) and 78 "c"
    const LoadCase cases[] = {
        {"1022 bytes and the line end are one piece", x1022 + "\n", {{0, x1022}}, 1},
        {"1022 bytes and CR LF are one piece", x1022 + "\r\n", {{0, x1022}}, 1},
        {"1023 bytes leave the line end to a piece of its own", x1023 + "\n", {{0, x1023}, {1, ""}}, 2},
        {"a longer line gives one entry per piece",
         repeat('x', 2500) + "\n",
         {{0, x1023}, {1, x1023}, {2, repeat('x', 454)}},
         3},
        {"a piece that begins with # is skipped", x1023 + "#zz\nb\n", {{0, x1023}, {1, "b"}}, 3},
        {"only the first piece of a long comment is a comment", comment + "\n", {{0, repeat('c', 78)}}, 2},
    };
    expectM3ULoads(cases);
}

TEST(M3ULoad, CrLfSplitAcrossTwoReadsIsStillOneLf) {
    // A 1022-byte line whose CR is the last byte of the first read: delivered as one LF, the line
    // and its end fit one piece; were the CR kept, the LF would make an extra empty entry.
    const std::size_t firstRead = TextStream::kReadBytes;
    // The subtracted numbers are the 1022 bytes of the next line, its CR, and the CR LF that ends
    // this one. That puts the CR under test at offset firstRead - 1 and its LF at the start of the
    // second read.
    const std::string lead = repeat('a', firstRead - 1022 - 1 - 2) + "\r\n";  // two pieces
    const std::string line = repeat('c', 1022);
    const Outcome out = loadM3U(lead + line + "\r\nd\r\n");
    ASSERT_EQ(lead.size() + line.size(), firstRead - 1);
    Entries expected;
    // Rebuilds the entries of the long first line, without its CR LF, in steps of 1023 bytes. This
    // holds only while the length is not a multiple of 1023; otherwise the LF would need a piece
    // of its own and add an empty entry that the loop does not expect.
    std::size_t rest = lead.size() - 2;
    for (LONG key = 0; rest > 0; ++key) {
        const std::size_t piece = rest < 1023 ? rest : 1023;
        expected.push_back({key, repeat('a', piece)});
        rest -= piece;
    }
    const LONG next = static_cast<LONG>(expected.size());
    expected.push_back({next, line});
    expected.push_back({next + 1, "d"});
    EXPECT_EQ(out.entries, expected);
    EXPECT_EQ(out.imbalance, "");
}

// --- The pieces do not depend on where the reads from the file end.

// Hands out its bytes in reads of the lengths given, then the rest in one read; a length of 0
// is a read that fails.
class SplitSource : public ByteSource {
public:
    SplitSource(const std::string& bytes, std::vector<std::size_t> reads) : bytes_(bytes), reads_(std::move(reads)) {}
    // Each call uses up one scripted length, even when the bytes left or the caller's size cut it
    // shorter; the shortfall is not made up later. A scripted 0 returns 0 without moving on, so a
    // caller that reads again after it still gets the remaining bytes.
    std::size_t read(unsigned char* into, std::size_t size) noexcept override {
        std::size_t n = bytes_.size() - offset_;
        if (next_ < reads_.size()) n = std::min(n, reads_[next_++]);
        n = std::min(n, size);
        std::memcpy(into, bytes_.data() + offset_, n);
        offset_ += n;
        return n;
    }

private:
    std::string bytes_;
    std::vector<std::size_t> reads_;
    std::size_t offset_ = 0, next_ = 0;
};

// Collects the pieces before any line end is cut, so an expected "a\n" shows how CR LF was folded.
// The length comes from readPiece and not from a search for a NUL.
std::vector<std::string> piecesOf(ByteSource& source) {
    TextStream stream(source);
    std::vector<std::string> pieces;
    char piece[TextStream::kBufferBytes];
    std::size_t textLength = 0;
    while (stream.readPiece(piece, textLength)) pieces.emplace_back(piece, textLength);
    return pieces;
}

TEST(M3UPieces, TheSameWhereverTheReadsSplitTheFile) {
    const std::string x1021 = repeat('x', 1021), x1022 = repeat('x', 1022), x1023 = repeat('x', 1023);
    const struct {
        const char* name;
        std::string bytes;
        // In the last case the length 12 takes in the literal's closing NUL, so the data ends in
        // two NULs after the last LF. They form a third piece whose text is empty.
        std::vector<std::string> expected;
    } cases[] = {
        {"CR LF is one LF", "a\r\nb", {"a\n", "b"}},
        {"a lone CR is kept, also last", "a\rb\r", {"a\rb\r"}},
        {"a CR before CR LF", "\r\r\n\n", {"\r\n", "\n"}},
        {"0x1A ends the file",
         "a\r\n\x1A"
         "b\n",
         {"a\n"}},
        {"0x1A first",
         "\x1A"
         "a",
         {}},
        {"a CR before 0x1A is a lone CR", "a\r\x1A\n", {"a\r"}},
        {"CR LF as the last byte of a full piece", x1022 + "\r\nc", {x1022 + "\n", "c"}},
        {"a lone CR as the last byte of a full piece", x1022 + "\r\r\n", {x1022 + "\r", "\n"}},
        {"CR CR LF ends a full piece", x1021 + "\r\r\n", {x1021 + "\r\n"}},
        {"an LF that does not fit begins the next piece", x1023 + "\r\n", {x1023, "\n"}},
        {"a piece's text ends at its first NUL", std::string("ab\0c\0\nd\r\0\n\0", 12), {"ab", "d\r", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty list hands over the file in one read, and a list of ones goes byte by byte. The
        // loop then adds a split after each inner byte: the four bytes of "a\r\nb" give five runs,
        // and the split at 2 parts the CR from its LF.
        std::vector<std::vector<std::size_t>> splits = {{}, std::vector<std::size_t>(c.bytes.size(), 1)};
        for (std::size_t first = 1; first < c.bytes.size(); ++first) splits.push_back({first});
        for (const auto& reads : splits) {
            // A trace of 1 stands for both the byte-by-byte run and the split after the first
            // byte.
            SCOPED_TRACE(reads.empty() ? 0 : reads[0]);
            // A source cannot be rewound, so each split needs a new one.
            SplitSource source(c.bytes, reads);
            EXPECT_EQ(piecesOf(source), c.expected);
        }
    }
}

TEST(M3UPieces, AFailedReadEndsThePieceAndTheFile) {
    const struct {
        const char* name;
        // The 0 is the failed read. With {4, 0} the first read ends at the CR, and the failure
        // leaves it a lone CR that is kept. The source would still hand out "\nc\n" if asked
        // again, so extra pieces here mean that the stream read on after a failure.
        std::vector<std::size_t> reads;
        std::vector<std::string> expected;
    } cases[] = {
        {"inside a line", {3, 0}, {"a\n", "b"}},
        {"between a CR and its LF", {4, 0}, {"a\n", "b\r"}},
        {"before anything", {0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SplitSource source("a\nb\r\nc\n", c.reads);  // what follows the failure is never read
        EXPECT_EQ(piecesOf(source), c.expected);
    }
}

// A file that grows while it is read: a second thread appends from the moment the file is open
// until the reading has ended, and the reading ends where the file ended at the open.
TEST(M3UPieces, AFileThatGrowsWhileItIsReadEndsWhereItEndedAtTheOpen) {
    TempFolder folder;
    std::string held;
    // At least three full reads of text, so the reading goes back to the file several times after
    // the open.
    for (int i = 0; held.size() < 3 * TextStream::kReadBytes; ++i) held += "line " + std::to_string(i) + "\r\n";
    const std::string path = folder.write("growing.m3u", held);
    // The file must be open before the appender starts, because the expected text is exactly what
    // was held at that moment.
    PlaylistFile file(path.c_str());
    ASSERT_TRUE(file.isOpen());

    std::atomic<bool> appended{false}, done{false};
    std::thread appender([&] {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        const std::string more(TextStream::kReadBytes, 'x');
        // Appends until the reading is over, but at most 16 MiB. Each write is flushed so that the
        // growth reaches the file while the other thread reads, and the flag lets the reading
        // begin only after the first write.
        for (std::size_t total = 0; !done && total < (16u << 20); total += more.size()) {
            out.write(more.data(), static_cast<std::streamsize>(more.size())).flush();
            appended = true;
        }
        appended = true;
    });
    while (!appended) std::this_thread::yield();
    std::string read;
    for (const std::string& piece : piecesOf(file)) read += piece;
    // Set only after the last piece, so that the reading cannot outlive the appender merely
    // because it was told to stop, and before the join, which would otherwise wait for the full 16
    // MiB.
    done = true;
    appender.join();

    std::string expected;
    // Copies each line up to its CR and adds a single LF. The loop relies on held ending in an LF:
    // without one, find returns npos, npos + 1 wraps to 0 and the loop starts again.
    for (std::size_t at = 0; at < held.size(); at = held.find('\n', at) + 1)
        expected += held.substr(at, held.find('\r', at) - at) + "\n";
    ASSERT_EQ(read.size(), expected.size());
    EXPECT_EQ(read, expected);
}

TEST(M3ULoad, CtrlZEndsTheFileAndNulEndsThePiecesText) {
    // Literals are split after \x1A because a following a, b or c would be read as another hex
    // digit. Strings with a NUL pass their length, or they would stop at it. In the last row the
    // text is already empty before the #, so the piece is no comment and takes key 0.
    const LoadCase cases[] = {
        {"0x1A first is an empty file",
         "\x1A"
         "a\n",
         {},
         0},
        {"0x1A mid-file: lines before it and the partial line count",
         "a\nb\x1A"
         "c\n",
         {{0, "a"}, {1, "b"}},
         2},
        {"a NUL ends the text", std::string("a\0b\n", 4), {{0, "a"}}, 1},
        {"a line that begins with NUL is an empty entry", std::string("\0#x\nb\n", 6), {{0, ""}, {1, "b"}}, 2},
    };
    expectM3ULoads(cases);
}

TEST(M3ULoad, AByteOrderMarkIsTextSoAHeaderAfterItIsAnEntry) {
    // The line now begins with 0xEF and not with #, so the header is published under key 0 and A
    // moves to key 1.
    const std::string bom = "\xEF\xBB\xBF";
    const Outcome out = loadM3U(bom + "#EXTM3U\nA\n");
    EXPECT_EQ(out.entries, (Entries{{0, ansiText(bom + "#EXTM3U")}, {1, "A"}}));
    EXPECT_EQ(out.imbalance, "");
}

TEST(M3ULoad, AddsEveryEntryAgainOnASecondLoad) {
    // The keys start again at 0 on the second load, and the host ends up with both sets.
    expectASecondLoadAddsEveryEntryAgain<M3UFormat>("a\nb\n", "list.xpl", {{0, "a"}, {1, "b"}, {0, "a"}, {1, "b"}});
}

// --- The location.

TEST(M3ULocation, OnlyAStringOfLengthZeroIsRefused) {
    witness::Session host;
    MetaStorage<M3UFormat> storage;
    ASSERT_EQ(storage.initialise(), S_OK);
    EXPECT_EQ(storage.load(host.loadArgument()), E_POINTER) << "a new object holds the empty string";
    EXPECT_EQ(storage.load(nullptr), E_POINTER) << "the location is tested before the host is touched";
    EXPECT_EQ(host.count(host::Op::GetTrackList), 0u);

    UniqueBstr empty(SysAllocString(OLESTR("")));
    ASSERT_EQ(storage.setLocation(empty.get()), S_OK);
    EXPECT_EQ(storage.load(host.loadArgument()), E_POINTER);

    // COM usually treats a null BSTR as an empty string, but here the two differ: the empty one is
    // refused, while the null one gets as far as the host and then finds no file to read.
    ASSERT_EQ(storage.setLocation(nullptr), S_OK);  // a null string names no file
    EXPECT_EQ(storage.load(nullptr), E_POINTER) << "a null host is never called through";
    EXPECT_EQ(storage.load(host.loadArgument()), S_OK);
    // The count covers the whole session, so 1 also shows that the refused loads never asked the
    // host for its list.
    EXPECT_EQ(host.count(host::Op::GetTrackList), 1u);
    EXPECT_EQ(host.creationAttempts(), 0u);
    EXPECT_EQ(host.imbalance(), "");
}

TEST(M3ULocation, TextAfterAnEmbeddedNulIsNotPartOfTheName) {
    TempFolder folder;
    const std::string path = folder.write("list.m3u", "a\n");
    const std::string withNul = path + std::string("\0.bak", 5);
    host::Text text = ansiText(path);
    std::basic_string<OLECHAR> wide(text.units().begin(), text.units().end());
    // The explicit lengths carry the NUL and ".bak" into the BSTR. The load finds list.m3u only if
    // the name is taken to end at that NUL.
    wide += std::basic_string<OLECHAR>(OLESTR("\0.bak"), 5);
    UniqueBstr location(SysAllocStringLen(wide.c_str(), static_cast<UINT>(wide.size())));
    EXPECT_EQ(loadThrough<M3UFormat>(location.get()).entries, (Entries{{0, "a"}}));
}

TEST(M3ULocation, ASecondSetLocationReplacesTheFirst) {
    TempFolder folder;
    witness::Session host;
    MetaStorage<M3UFormat> storage;
    ASSERT_EQ(storage.initialise(), S_OK);
    // Both files exist, so a location that was kept or appended to would show up as a "first"
    // entry or as no entry.
    UniqueBstr first = ansiBstr(folder.write("first.m3u", "first\n"));
    UniqueBstr second = ansiBstr(folder.write("second.m3u", "second\n"));
    ASSERT_EQ(storage.setLocation(first.get()), S_OK);
    ASSERT_EQ(storage.setLocation(second.get()), S_OK);
    EXPECT_EQ(storage.load(host.loadArgument()), S_OK);
    EXPECT_EQ(host.entries(), (Entries{{0, "second"}}));
}

TEST(M3ULocation, APlaylistThatCannotBeOpenedAddsNothing) {
    TempFolder folder;
    expectNothingAddedFrom<M3UFormat>({folder.pathOf("missing.m3u"), folder.path()});  // no file; a folder
}

// --- Failures raised while reading: the reading ends, the entries added stay, Load succeeds.

TEST(M3URaisedFailure, EveryFaultEndsTheReadingAndKeepsTheEntriesBeforeIt) {
    SKIP_WITHOUT_STANDIN("fault injection exists only in the stand-in");
    const std::string playlist = "#h\na\n\nb\n#c\nd\n";
    // Six pieces, of which the two comments are not published.
    const Entries all = {{0, "a"}, {1, ""}, {2, "b"}, {3, "d"}};
    for (const FaultKind* kind : kLoadFaults) {
        const unsigned sites = sweepFaults(*kind, [&](unsigned nth) {
            const Outcome out = loadM3U(playlist, [&](witness::Session&) { kind->arm(nth); });
            EXPECT_EQ(out.result, S_OK);
            EXPECT_EQ(out.imbalance, "");
            // Must come before the next check, which takes as many entries from the front of all
            // as were offered: after two offers it expects {0, "a"} and {1, ""}. A longer list
            // would run past the end.
            ASSERT_LE(out.offered.size(), all.size());
            EXPECT_EQ(out.offered, Entries(all.begin(), all.begin() + static_cast<long>(out.offered.size())))
                << "the entries offered are those before the failure";
            if (!kind->reached()) {
                EXPECT_EQ(out.offered, all) << "a run that meets no fault reads everything";
            }
        });
        // Without a single site the sweep would have passed without testing a failure.
        EXPECT_GT(sites, 0u) << kind->name;
    }
}

}  // namespace

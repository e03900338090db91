// Files that no playlist tool wrote, and places that are no playlist file, given to both
// readers: each load ends with S_OK, adds what the reader's rules say and no more, and leaves
// the host balanced. That the loads end at all is what bounds their time; none is timed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "pls/pls_format.h"
#include "support/load.h"
#include "support/m3u_model.h"

namespace {

using host::Entries;

host::Entry plsEntry(const std::string& text) { return {host::Key::ofBstr(text), text}; }

std::string utf16WithMark(const std::u16string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// The same bytes for every run; `ctrlZ` says whether 0x1A may be among them.
std::string garbage(std::size_t size, bool ctrlZ) {
    std::minstd_rand random(20240521);
    std::string bytes;
    while (bytes.size() < size) {
        const char b = static_cast<char>(random() & 0xFF);
        if (ctrlZ || b != '\x1A') bytes += b;
    }
    return bytes;
}

TEST(HostileInput, FilesNoPlaylistToolWroteAddWhatTheRulesSay) {
    const std::string line10MB(10 * 1024 * 1024, 'x');
    const struct {
        const char* name;
        std::string m3u;
        std::string pls;
        Entries plsEntries;
        std::size_t plsTracks;
    } cases[] = {
        {"a 10 MB line",
         "#EXTM3U\n" + line10MB + "\nlast\n",
         "[playlist]\nNumberOfEntries=2\nFile1=" + line10MB + "\nFile2=b\n",
         {plsEntry(std::string(PLSFormat::kValueBytes - 1, 'x')), plsEntry("b")},
         2},
        {"binary garbage", garbage(64 * 1024, true), garbage(64 * 1024, true), {}, 0},
        {"binary garbage without a 0x1A to end it", garbage(64 * 1024, false), garbage(64 * 1024, false), {}, 0},
        {"UTF-16 LE with a mark",
         utf16WithMark(u"#EXTM3U\r\na.mp3\r\n", false),
         utf16WithMark(u"[playlist]\r\nNumberOfEntries=1\r\nFile1=a.mp3\r\n", false),
         {plsEntry("a.mp3")},
         1},
        {"UTF-16 BE with a mark",
         utf16WithMark(u"#EXTM3U\r\na.mp3\r\n", true),
         utf16WithMark(u"[playlist]\r\nNumberOfEntries=1\r\nFile1=a.mp3\r\n", true),
         {plsEntry("a.mp3")},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const M3UModel m3uExpected = m3uModelOf(c.m3u);
        const Outcome m3u = loadPlaylist<M3UFormat>(c.m3u, {}, "list.m3u");
        EXPECT_EQ(m3u.result, S_OK);
        EXPECT_TRUE(m3u.entries == m3uExpected.entries)
            << m3u.entries.size() << " entries, expected " << m3uExpected.entries.size();
        EXPECT_EQ(m3u.creationAttempts, m3uExpected.creations);
        EXPECT_EQ(m3u.imbalance, "");

        const Outcome pls = loadPlaylist<PLSFormat>(c.pls, {}, "list.pls");
        EXPECT_EQ(pls.result, S_OK);
        EXPECT_EQ(pls.entries, c.plsEntries);
        EXPECT_EQ(pls.creationAttempts, c.plsTracks);
        EXPECT_EQ(pls.imbalance, "");
    }
}

// --- Places that are no playlist file read as a playlist that cannot be opened.

const struct Reader {
    const char* name;
    const char* fileName;
    std::string playlist;  // what the file held before it went
    Outcome (*load)(BSTR location, const std::function<void(witness::Session&)>& configure, int loads);
} kReaders[] = {
    {"M3U", "list.m3u", "a\n", &loadThrough<M3UFormat>},
    {"PLS", "list.pls", "[playlist]\nNumberOfEntries=1\nFile1=a\n", &loadThrough<PLSFormat>},
};

void expectNothingRead(const Reader& reader, const std::string& place,
                       const std::function<void(witness::Session&)>& configure = {}) {
    SCOPED_TRACE(std::string(reader.name) + " at " + place);
    UniqueBstr location = ansiBstr(place);
    const Outcome out = reader.load(location.get(), configure, 1);
    EXPECT_EQ(out.result, S_OK);
    EXPECT_EQ(out.getTrackListCalls, 1u);
    EXPECT_EQ(out.creationAttempts, 0u);
    EXPECT_EQ(out.offered, Entries{});
    EXPECT_EQ(out.imbalance, "");
}

TEST(HostileInput, AFolderOrAFileRemovedBeforeTheLoadAddsNothing) {
    for (const Reader& reader : kReaders) {
        TempFolder folder;
        expectNothingRead(reader, folder.path());
        const std::string file = folder.write(reader.fileName, reader.playlist);
        expectNothingRead(reader, file, [&](witness::Session&) { std::filesystem::remove(file); });
    }
}

// Devices and a FIFO that no writer holds: reading them would never end or never begin.
TEST(HostileInput, DevicesAndPipesAreNotRead) {
    TempFolder folder;
#ifdef _WIN32
    std::vector<std::string> places = {"NUL", "Z:\\dev\\zero"};
    // A Unix FIFO reached through the Z: drive; the program cannot make one itself.
    if (const char* fifo = std::getenv("READERS_TEST_FIFO")) places.push_back(fifo);
    else ADD_FAILURE() << "READERS_TEST_FIFO names no FIFO (ctest sets it)";
#else
    const std::string fifo = folder.pathOf("no-writer.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> places = {"/dev/zero", fifo};
#endif
    for (const Reader& reader : kReaders)
        for (const std::string& place : places) expectNothingRead(reader, place);
}

}  // namespace

// The command-line host: playlists loaded through the deliverables, registered by hand as their
// registration would, the whole way through the COM runtime, printed as text, counts and JSON.
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "host/track_class_supply.h"
#include "platform/win.h"
#include "tool_test.h"
#include "tools/command.h"
#include "tools/load.h"
#include "tools/progress.h"
#include "tools/report.h"
#include "tools/streaming_host.h"

namespace tool_test {
namespace {

TEST_F(RegisteredReaders, AnM3uPlaylistLoadsThroughTheClassItsExtensionNames) {
    ASSERT_TRUE(registry.write(HKEY_CLASSES_ROOT, std::string("CLSID\\") + kM3uClass + "\\ProgID", nullptr,
                               "TALVIK.M3UMetaStorage.1"));
    const std::string path = folder.write("LIST.M3U", "#EXTM3U\r\nfirst.mp3\r\n\r\n#comment\r\nsecond.mp3");
    const Loaded loaded = loadOne(path);
    EXPECT_EQ(loaded.end.error, "");
    EXPECT_EQ(loaded.end.clsid, kM3uClass);
    EXPECT_EQ(loaded.start.progId, "TALVIK.M3UMetaStorage.1");
    EXPECT_EQ(loaded.start.codePage, GetACP());
    EXPECT_TRUE(loaded.end.loadCalled);
    EXPECT_EQ(loaded.end.result, S_OK);
    EXPECT_EQ(loaded.end.entries, 3u);
    EXPECT_EQ(loaded.entries, (host::Entries{{0, "first.mp3"}, {1, ""}, {2, "second.mp3"}}));
}

// Each entry is handed on as it arrives and nothing of it is kept: however long the playlist,
// the host never holds more than the one track the reader is adding, and none at the end.
TEST_F(RegisteredReaders, ALongPlaylistLeavesTheHostHoldingNoTrack) {
    std::string lines;
    for (int i = 0; i < 20000; ++i) lines += "track" + std::to_string(i) + ".mp3\n";
    std::size_t entries = 0;
    {
        tool::StreamingHost host;
        struct Counting final : tool::Printer {
            void began(const tool::PlaylistStart&) override {}
            void entry(const host::Key&, const host::Text&) override { ++count; }
            void ended(const tool::PlaylistEnd&) override {}
            void finished() override {}
            std::size_t count = 0;
        } counting;
        tool::Progress progress(false);
        EXPECT_EQ(tool::loadPlaylist(folder.write("long.m3u", lines), host, counting, progress).result, S_OK);
        entries = counting.count;
    }
    EXPECT_EQ(entries, 20000u);
    EXPECT_EQ(tool::liveTracks(), 0u);
    EXPECT_LE(tool::peakLiveTracks(), 1u);
}

// The streaming host's objects as a reader holds them: a track created by its ProgID, its
// location and key handed to the sink, an item that is no track of the host's passed on without a
// location; the list kept after the host has given up the meta-info goes with its last release.
// Under the sanitizers, an object freed too early or never fails here.
TEST(StreamingHost, HandsEachEntryOnAndFreesWhatTheReaderReleasesLast) {
    struct Sink final : tool::EntrySink {
        void entry(const host::Key& key, const host::Text& location) override { got.push_back({key, location}); }
        host::Entries got;
    } sink;
    tool::StreamingHost host;
    ASSERT_EQ(host.status(), S_OK);
    CLSID trackClass;
    ASSERT_EQ(CLSIDFromProgID(kTrackProgId, &trackClass), S_OK);
    ComPtr<ITrackList> list;
    {
        const tool::StreamingHost::Target target(sink);
        IMetaInfo* metaInfo = reinterpret_cast<IMetaInfo*>(target.loadArgument());
        ASSERT_EQ(metaInfo->GetTrackList(list.put()), S_OK);
        ComPtr<ITrackInfo> track;
        ASSERT_EQ(CoCreateInstance(trackClass, nullptr, CLSCTX_INPROC_SERVER, IID_ITrackInfo, track.putVoid()), S_OK);
        EXPECT_EQ(tool::liveTracks(), 1u);
        const UniqueBstr location(SysAllocString(OLESTR("a.mp3")));
        ASSERT_EQ(track->SetTrackLocation(location.get()), S_OK);
        VARIANT key, item;
        key.vt = VT_I4;
        key.lVal = 0;
        item.vt = VT_UNKNOWN;
        item.punkVal = track.get();
        EXPECT_EQ(list->AddTrack(key, item), S_OK);
        key.lVal = 1;
        item.vt = VT_UNKNOWN;
        item.punkVal = list.get();
        EXPECT_EQ(list->AddTrack(key, item), S_OK);
    }
    EXPECT_EQ(tool::liveTracks(), 0u);
    EXPECT_EQ(sink.got, (host::Entries{{0, "a.mp3"}, {1, host::Text()}}));
    EXPECT_EQ(list->AddTrack(VARIANT{}, VARIANT{}), S_OK);  // still served: the reader holds it
    list.reset();
}

TEST_F(RegisteredReaders, EveryPlaylistIsTriedAndEachFailureIsOneLine) {
    folder.write("good.xpl", "a.mp3\n#c\nb.mp3\n");
    folder.write("notes.txt", "a.mp3\n");
    WorkingFolder here(folder.path());
    const RunResult run = runTool({"missing.m3u", "notes.txt", "good.xpl"});
    EXPECT_EQ(run.status, tool::kSomeFailed);
    EXPECT_EQ(run.out, std::string("good.xpl\n"
                                   "  reader (no ProgID) ") +
                           kM3uClass + ", ANSI code page " + std::to_string(GetACP()) +
                           (GetACP() == CP_UTF8 ? " (UTF-8)"
                            : GetACP() == 1252  ? " (Western European)"
                                                : " (Japanese)") +
                           "\n"
                           "  key    location\n"
                           "  0      \"a.mp3\"\n"
                           "  1      \"b.mp3\"\n"
                           "  2 entries, result S_OK (0x00000000)\n"
                           "\n"
                           "3 playlists: 1 loaded, 2 failed; 2 entries\n");
    EXPECT_EQ(run.err,
              "playlist-load: missing.m3u: no such file\n"
              "playlist-load: notes.txt: no reader is registered for \".txt\"\n"
              "playlist-load: the readers are looked up in the registry; regsvr32 registers a reader\n");
}

// Text output shows what is in the entry, also what a terminal would not show: quotes and
// control characters escaped, the rest as it is (backslashes too, so a Windows path reads as one).
TEST_F(RegisteredReaders, TextShowsQuotesAndControlCharactersEscaped) {
    folder.write("list.m3u", ansi(u"C:\\Music\\\"quoted\"\tname.mp3\nbell\x07.mp3\n"));
    WorkingFolder here(folder.path());
    const RunResult run = runTool({"list.m3u"});
    EXPECT_NE(run.out.find("  0      \"C:\\Music\\\\\"quoted\\\"\\tname.mp3\"\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  1      \"bell\\u0007.mp3\"\n"), std::string::npos) << run.out;
}

// A UTF-8 byte-order mark before "#EXTM3U" makes that line an entry, and the text shows why.
TEST_F(RegisteredReaders, TextShowsAByteOrderMarkThatMakesTheHeaderAnEntry) {
    if (GetACP() != CP_UTF8) GTEST_SKIP() << "the mark is three characters of another code page";
    folder.write("bom.m3u", "\xEF\xBB\xBF#EXTM3U\na.mp3\n");
    WorkingFolder here(folder.path());
    const RunResult run = runTool({"bom.m3u"});
    EXPECT_NE(run.out.find("  0      \"\\uFEFF#EXTM3U\"\n  1      \"a.mp3\"\n"), std::string::npos) << run.out;
}

TEST_F(RegisteredReaders, CountPrintsTheEntriesAndResultOfEachFile) {
    folder.write("a.m3u", "1.mp3\n2.mp3\n");
    folder.write("b.xpl", "only.mp3\n");
    WorkingFolder here(folder.path());
    const RunResult run = runTool({"--count", "a.m3u", "missing.m3u", "b.xpl"});
    EXPECT_EQ(run.status, tool::kSomeFailed);
    EXPECT_EQ(run.out,
              "a.m3u: 2 entries, result S_OK (0x00000000)\n"
              "b.xpl: 1 entry, result S_OK (0x00000000)\n");
    EXPECT_EQ(run.err, "playlist-load: missing.m3u: no such file\n");
}

// Non-ASCII text leaves in UTF-8 whatever the ANSI code page; JSON escapes quotes, backslashes and
// control characters, and says null where a file has no class or result.
TEST_F(RegisteredReaders, JsonHasAnObjectPerPlaylistInUtf8) {
    folder.write("list.m3u", ansi(u"caf\u00E9.mp3\nC:\\Music\\\"quoted\"\tname.mp3\n\n"));
    WorkingFolder here(folder.path());
    const RunResult run = runTool({"--json", "list.m3u", "missing.m3u"});
    EXPECT_EQ(run.status, tool::kSomeFailed);
    EXPECT_EQ(run.out, std::string("[\n") + "  {\"file\": \"list.m3u\", \"class\": \"" + kM3uClass +
                           "\", \"entries\": ["
                           "{\"key\": 0, \"location\": \"caf\xC3\xA9.mp3\"}, "
                           "{\"key\": 1, \"location\": \"C:\\\\Music\\\\\\\"quoted\\\"\\tname.mp3\"}, "
                           "{\"key\": 2, \"location\": \"\"}], \"result\": \"0x00000000 S_OK\"},\n"
                           "  {\"file\": \"missing.m3u\", \"class\": null, \"entries\": [], \"result\": null, "
                           "\"error\": \"no such file\"}\n"
                           "]\n");
    EXPECT_EQ(lineCount(run.err), 1u);
}

// The PLS reader's keys are the entries' texts: shown once, and the label says so. A bare file
// name is the file in the current folder for both readers, although the profile reading alone
// would look in the Windows folder.
TEST_F(RegisteredReaders, APlsPlaylistNamedBareLoadsFromTheCurrentFolder) {
    folder.write("gaps.pls", "[playlist]\nNumberOfEntries=3\nFile1=a.mp3\nFile3=c.mp3\nFile4=beyond.mp3\n");
    WorkingFolder here(folder.path());
    const RunResult text = runTool({"gaps.pls"});
    EXPECT_EQ(text.status, tool::kAllLoaded);
    const std::size_t label = text.out.find("  key = location");
    ASSERT_NE(label, std::string::npos) << text.out;
    EXPECT_EQ(text.out.substr(text.out.find('\n', label) + 1),
              "  \"a.mp3\"\n"
              "  \"c.mp3\"\n"
              "  2 entries, result S_OK (0x00000000)\n"
              "\n"
              "1 playlist: 1 loaded, 0 failed; 2 entries\n");
    EXPECT_EQ(text.err, "");

    const RunResult json = runTool({"--json", "gaps.pls"});
    EXPECT_EQ(json.out, std::string("[\n  {\"file\": \"gaps.pls\", \"class\": \"") + kPlsClass +
                            "\", \"entries\": ["
                            "{\"key\": \"a.mp3\", \"location\": \"a.mp3\"}, "
                            "{\"key\": \"c.mp3\", \"location\": \"c.mp3\"}], \"result\": \"0x00000000 S_OK\"}\n]\n");
}

// Where the host is installed, its ProgID names its own class: a load serves that class in the
// process and leaves the entry as it is, during the load and after it.
TEST_F(RegisteredReaders, AProgIdOfAnotherClassIsLeftAsItIsAndEveryEntryArrives) {
    host::TrackClassSupply::removeOwnMapping();
    ASSERT_TRUE(registry.write(HKEY_CLASSES_ROOT, "Merlath.TrackInfo\\CLSID", nullptr, kForeignClass));
    struct Watching final : tool::Printer {
        void began(const tool::PlaylistStart&) override {}
        void entry(const host::Key&, const host::Text& location) override {
            ++count;
            located += location.utf8() == "t" + std::to_string(count - 1) + ".mp3";
            changed += progIdEntry() != kForeignClass;
        }
        void ended(const tool::PlaylistEnd&) override {}
        void finished() override {}
        std::size_t count = 0, located = 0, changed = 0;
    };
    std::string m3u, pls = "[playlist]\nNumberOfEntries=300\n";
    for (int i = 0; i < 300; ++i) {
        m3u += "t" + std::to_string(i) + ".mp3\n";
        pls += "File" + std::to_string(i + 1) + "=t" + std::to_string(i) + ".mp3\n";
    }
    for (const std::string& path : {folder.write("list.m3u", m3u), folder.write("list.pls", pls)}) {
        SCOPED_TRACE(path);
        Watching watching;
        {
            tool::StreamingHost host;
            tool::Progress progress(false);
            EXPECT_EQ(tool::loadPlaylist(path, host, watching, progress).result, S_OK);
        }
        EXPECT_EQ(watching.count, 300u);
        EXPECT_EQ(watching.located, 300u);
        EXPECT_EQ(watching.changed, 0u);
        EXPECT_EQ(progIdEntry(), kForeignClass);
    }
}

}  // namespace
}  // namespace tool_test

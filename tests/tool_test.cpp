// The command-line host: how it chooses a reader by extension from the host's TagInfoObjects
// entries, and playlists loaded the whole way through the COM runtime, printed as text and JSON.
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/core/track_class_supply.h"
#include "platform/unique.h"
#include "platform/win.h"
#include "support/files.h"
#include "tools/command.h"
#include "tools/load.h"
#include "tools/progress.h"
#include "tools/reader_lookup.h"
#include "tools/report.h"
#include "tools/streaming_host.h"

namespace tool_test {
namespace {

// Registry keys a test writes, removed when it ends: each key the test created, deepest first.
// Keys that were there before are left as they were.
class RegistryEntries {
public:
    RegistryEntries() = default;
    RegistryEntries(const RegistryEntries&) = delete;
    RegistryEntries& operator=(const RegistryEntries&) = delete;
    ~RegistryEntries() {
        for (auto it = created_.rbegin(); it != created_.rend(); ++it) RegDeleteKeyA(it->root, it->path.c_str());
    }

    // The key, made component by component so that each one made is known; then the string value
    // (name null: the default value), unless value is null.
    bool write(HKEY root, const std::string& path, const char* name, const char* value) {
        UniqueRegKey key;
        for (std::size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
            if (!createKey(root, path.substr(0, end), key)) return false;
            if (end == std::string::npos) break;
        }
        if (!value) return true;
        return RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                              static_cast<DWORD>(std::string(value).size() + 1)) == ERROR_SUCCESS;
    }

    // A reader's extension entry below the host's key.
    bool writeExtensions(const std::string& subkey, const char* extensions) {
        return write(HKEY_LOCAL_MACHINE, std::string(tool::kTagInfoObjectsKey) + "\\" + subkey, tool::kExtensionsValue,
                     extensions);
    }

    // The class's in-process server, as the registration of a deliverable writes it.
    bool writeServer(const std::string& clsid, const std::string& path) {
        const std::string key = "CLSID\\" + clsid + "\\InprocServer32";
        return write(HKEY_CLASSES_ROOT, key, nullptr, path.c_str()) &&
               write(HKEY_CLASSES_ROOT, key, "ThreadingModel", "Apartment");
    }

private:
    struct Created {
        HKEY root;
        std::string path;
    };

    bool createKey(HKEY root, const std::string& path, UniqueRegKey& key) {
        DWORD disposition = 0;
        if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.put(),
                            &disposition) != ERROR_SUCCESS)
            return false;
        if (disposition == REG_CREATED_NEW_KEY) created_.push_back({root, path});
        return true;
    }

    std::vector<Created> created_;
};

// The current folder, changed for the length of a test.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    ~WorkingFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }

private:
    std::filesystem::path previous_;
};

// Wide text in the ANSI code page, as a playlist written on this machine holds it.
std::string ansi(const std::u16string& text) {
    std::basic_string<OLECHAR> wide(text.begin(), text.end());
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(bytes > 0 ? bytes : 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &narrow[0], bytes, nullptr, nullptr);
    narrow.resize(bytes > 0 ? bytes - 1 : 0);
    return narrow;
}

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

RunResult runTool(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    const int status = tool::run(arguments, out, err);
    return {status, out.str(), err.str()};
}

std::size_t lineCount(const std::string& text) {
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// What a printer is given: the entries of the one file loaded.
class Collected final : public tool::Printer {
public:
    void began(const tool::PlaylistStart& s) override { start = s; }
    void entry(const host::Key& key, const host::Text& location) override { entries.push_back({key, location}); }
    void ended(const tool::PlaylistEnd&) override {}
    void finished() override {}

    tool::PlaylistStart start;
    host::Entries entries;
};

struct Loaded {
    tool::PlaylistEnd end;
    tool::PlaylistStart start;
    host::Entries entries;
};

Loaded loadOne(const std::string& path) {
    tool::StreamingHost host;
    Collected printer;
    tool::Progress progress(false);
    tool::PlaylistEnd end = tool::loadPlaylist(path, host, printer, progress);
    return {end, printer.start, printer.entries};
}

// --- The extension of a path, and whether an extension list names it.

TEST(Extension, IsTheLastComponentsTextFromItsLastDot) {
    static const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"list.m3u", ".m3u"},
        {"dir/list.M3U", ".M3U"},
        {"C:\\Music\\list.pls", ".pls"},
        {"archive.tar.xpl", ".xpl"},
        {".m3u", ".m3u"},  // a name that is all extension, as Windows takes it
        {"list", ""},
        {"dir.d/list", ""},  // the dot belongs to a folder
        {"dir.d\\list", ""},
        {"list.", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tool::extensionOf(c.path), c.extension) << c.path;
}

TEST(Extension, MatchesOneItemOfTheListWholeAndWithoutCase) {
    static const struct {
        const char* list;
        const char* extension;
        bool listed;
    } cases[] = {
        {".m3u;.xpl", ".m3u", true},
        {".m3u;.xpl", ".M3U", true},
        {".m3u;.xpl", ".xPl", true},  // the last item
        {".pls", ".PLS", true},
        {".m3u;.xpl", ".m3", false},  // a prefix of an item
        {".m3u;.xpl", ".m3u8", false},
        {".m3u;.xpl", "m3u", false},  // the dot is part of the extension
        {".m3u;.xpl", ".m3u;.xpl", false},
        {".m3u;.xpl", "", false},
        {"", ".m3u", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tool::listsExtension(c.list, c.extension), c.listed) << c.list << " " << c.extension;
}

// --- The reader found for an extension, among entries the test writes.

// Classes made up for these tests; none of them exists.
constexpr char kListClass[] = "{6B1F3C52-0D7A-4E19-9C4B-2F80A1D35E01}";
constexpr CLSID kListClassId = {0x6B1F3C52, 0x0D7A, 0x4E19, {0x9C, 0x4B, 0x2F, 0x80, 0xA1, 0xD3, 0x5E, 0x01}};
constexpr char kOtherClass[] = "{6B1F3C52-0D7A-4E19-9C4B-2F80A1D35E02}";
constexpr CLSID kOtherClassId = {0x6B1F3C52, 0x0D7A, 0x4E19, {0x9C, 0x4B, 0x2F, 0x80, 0xA1, 0xD3, 0x5E, 0x02}};

class ReaderLookup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registry.writeExtensions(kListClass, ".tla;.tlb"));
        ASSERT_TRUE(registry.writeExtensions(kOtherClass, ".tlc"));
        // Entries the lookup passes over: a name that is no class identifier, a class whose
        // entry has no extension list.
        ASSERT_TRUE(registry.writeExtensions("not-a-class", ".tld"));
        ASSERT_TRUE(registry.writeExtensions("{6B1F3C52-0D7A-4E19-9C4B-2F80A1D35E03}", nullptr));
    }

    RegistryEntries registry;
    TempFolder folder;
};

TEST_F(ReaderLookup, FindsTheClassWhoseListNamesTheExtension) {
    static const struct {
        const char* extension;
        const CLSID* clsid;  // null: no reader
        const char* name;
    } cases[] = {
        {".tla", &kListClassId, kListClass},
        {".TLB", &kListClassId, kListClass},
        {".tlc", &kOtherClassId, kOtherClass},
        {".tl", nullptr, ""},
        {".tld", nullptr, ""},
        {".none", nullptr, ""},
        {"", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        const std::optional<tool::Reader> reader = tool::findReader(c.extension);
        ASSERT_EQ(reader.has_value(), c.clsid != nullptr);
        if (!reader) continue;
        EXPECT_TRUE(IsEqualCLSID(reader->clsid, *c.clsid));
        EXPECT_EQ(reader->name, c.name);
    }
}

TEST_F(ReaderLookup, APlaylistWithoutAReaderIsReportedAndNotLoaded) {
    static const struct {
        const char* name;
        const char* error;
    } cases[] = {
        {"list.none", "no reader is registered for \".none\""},
        {"list", "no extension, so no reader can be chosen"},
        {"never-written.tla", "no such file"},
    };
    folder.write("list.none", "a.mp3\n");
    folder.write("list", "a.mp3\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = loadOne(folder.pathOf(c.name));
        EXPECT_EQ(loaded.end.error, c.error);
        EXPECT_FALSE(loaded.end.loadCalled);
        EXPECT_FALSE(loaded.end.result.has_value());
        EXPECT_TRUE(loaded.entries.empty());
    }
}

TEST_F(ReaderLookup, AFolderIsNoPlaylist) {
    std::filesystem::create_directory(folder.pathOf("folder.tla"));
    EXPECT_EQ(loadOne(folder.pathOf("folder.tla")).end.error, "not a file");
}

// The extension entry names a class that the COM runtime does not know.
TEST_F(ReaderLookup, AClassThatCannotBeCreatedIsReportedWithItsResult) {
    const Loaded loaded = loadOne(folder.write("list.tla", "a.mp3\n"));
    EXPECT_EQ(loaded.end.clsid, kListClass);
    EXPECT_EQ(loaded.end.result, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(loaded.end.error,
              std::string("the reader ") + kListClass + " cannot be created: 0x80040154 REGDB_E_CLASSNOTREG");
    EXPECT_FALSE(loaded.end.loadCalled);
}

// --- Playlists loaded through the deliverables, registered by hand as their registration would.

constexpr char kM3uClass[] = "{858D305F-91DE-4E5F-BFF8-7901C19A7735}";
constexpr char kPlsClass[] = "{10330640-5F7D-4605-AB3C-3D5BDE782967}";

class RegisteredReaders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registry.writeServer(kM3uClass, TOOL_TEST_TALVIK_PATH));
        ASSERT_TRUE(registry.writeExtensions(kM3uClass, ".m3u;.xpl"));
        ASSERT_TRUE(registry.writeServer(kPlsClass, TOOL_TEST_TALMORA_PATH));
        ASSERT_TRUE(registry.writeExtensions(kPlsClass, ".pls"));
    }

    RegistryEntries registry;
    TempFolder folder;
};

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

// The host's own class, as the ProgID names it where the host is installed; made up for the tests.
constexpr char kForeignClass[] = "{5D0C1E77-2B44-4A1F-930D-61E28A47BC09}";

// The ProgID's CLSID entry as the registry holds it; empty when there is none.
std::string progIdEntry() {
    UniqueRegKey key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "Merlath.TrackInfo\\CLSID", 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return {};
    char value[64] = {};
    DWORD type = REG_NONE, bytes = sizeof value - 1;
    if (RegQueryValueExA(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) != ERROR_SUCCESS)
        return {};
    return value;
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

#ifdef _WIN32
// --- The built program under Wine, started as a user starts it, in the test's registry.

// A path of the Unix file system as Windows names it (Wine's drive Z: is the root).
std::wstring windowsPath(const std::string& unixPath) {
    std::wstring path = L"Z:";
    for (char c : unixPath) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

// playlist-load.exe started with the arguments, its output and errors going to two files.
class Started {
public:
    Started(const TempFolder& scratch, const std::wstring& arguments) {
        static int serial = 0;
        const std::string name = "run" + std::to_string(serial++);
        outPath_ = scratch.pathOf(name + ".out");
        errPath_ = scratch.pathOf(name + ".err");
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        out_ = CreateFileA(outPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        err_ = CreateFileA(errPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out_;
        startup.hStdError = err_;
        std::wstring line = L"\"" + windowsPath(TOOL_TEST_PLAYLIST_LOAD) + L"\" " + arguments;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            process_ = process.hProcess;
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started() {
        if (process_) CloseHandle(process_);
        CloseHandle(out_);
        CloseHandle(err_);
    }

    // Waits until the program has written to its standard output, then ends it where it is.
    bool killOnceWriting() {
        for (int tries = 0; process_ && tries < 1200; ++tries) {
            WIN32_FILE_ATTRIBUTE_DATA out{};
            if (GetFileAttributesExA(outPath_.c_str(), GetFileExInfoStandard, &out) && out.nFileSizeLow > 0)
                return TerminateProcess(process_, 9) && WaitForSingleObject(process_, 10000) == WAIT_OBJECT_0;
            if (WaitForSingleObject(process_, 50) == WAIT_OBJECT_0) return false;  // ended by itself
        }
        return false;
    }

    // The exit status, standard output and standard error once it has ended (-1: it did not start
    // or did not end within two minutes).
    RunResult finish() {
        DWORD status = static_cast<DWORD>(-1);
        if (!process_ || WaitForSingleObject(process_, 120000) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process_, &status))
            status = static_cast<DWORD>(-1);
        CloseHandle(out_);
        CloseHandle(err_);
        out_ = err_ = INVALID_HANDLE_VALUE;
        return {static_cast<int>(status), text(outPath_), text(errPath_)};
    }

private:
    // Read as text: the program's line ends are "\r\n".
    static std::string text(const std::string& path) {
        std::ifstream in(path);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::string outPath_, errPath_;
    HANDLE out_ = INVALID_HANDLE_VALUE, err_ = INVALID_HANDLE_VALUE;
    HANDLE process_ = nullptr;
};

std::wstring quotedArgument(const std::string& path) { return L"\"" + std::wstring(path.begin(), path.end()) + L"\""; }

// Runs that overlap, with the ProgID naming nothing at first: each run finds the class the other
// mapped, or maps it the same, and none takes it away from another.
TEST_F(RegisteredReaders, OverlappingRunsEachDeliverEveryEntry) {
    host::TrackClassSupply::removeOwnMapping();
    std::string m3u, pls = "[playlist]\nNumberOfEntries=3000\n";
    for (int i = 0; i < 3000; ++i) {
        m3u += "t" + std::to_string(i) + ".mp3\n";
        pls += "File" + std::to_string(i + 1) + "=t" + std::to_string(i) + ".mp3\n";
    }
    const std::string m3uPath = folder.write("list.m3u", m3u), plsPath = folder.write("list.pls", pls);
    const std::wstring arguments = L"--count " + quotedArgument(m3uPath) + L" " + quotedArgument(plsPath);
    const std::string expected =
        m3uPath + ": 3000 entries, result S_OK (0x00000000)\n" + plsPath + ": 3000 entries, result S_OK (0x00000000)\n";
    TempFolder scratch;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Started first(scratch, arguments), second(scratch, arguments);
        for (Started* run : {&first, &second}) {
            const RunResult result = run->finish();
            EXPECT_EQ(result.status, tool::kAllLoaded) << result.err;
            EXPECT_EQ(result.out, expected);
        }
    }
}

// A run killed while it delivers entries leaves the host's entry as a finished one does.
TEST_F(RegisteredReaders, AKilledRunLeavesTheProgIdOfAnotherClassAsItIs) {
    host::TrackClassSupply::removeOwnMapping();
    ASSERT_TRUE(registry.write(HKEY_CLASSES_ROOT, "Merlath.TrackInfo\\CLSID", nullptr, kForeignClass));
    std::string lines;
    for (int i = 0; i < 200000; ++i) lines += "t" + std::to_string(i) + ".mp3\n";
    TempFolder scratch;
    Started run(scratch, quotedArgument(folder.write("long.m3u", lines)));
    ASSERT_TRUE(run.killOnceWriting());
    EXPECT_EQ(progIdEntry(), kForeignClass);
}

// The program's narrow arguments hold such a name with '?' or a look-alike in the place of each
// character beyond the code page: the file is reported as one it cannot take, by its real name.
TEST_F(RegisteredReaders, ANameTheCodePageCannotHoldIsReportedAsSuch) {
    const std::wstring name = L"\uD55C\u0101.m3u";  // Hangul, and a letter with a look-alike in 1252
    BOOL beyond = FALSE;
    if (GetACP() == CP_UTF8 ||
        !WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, nullptr, 0, nullptr, &beyond) || !beyond)
        GTEST_SKIP() << "the code page holds the name";
    std::ofstream(std::filesystem::path(folder.path()) / name) << "a.mp3\n";
    const std::wstring path = std::filesystem::path(folder.path()).wstring() + L"\\" + name;
    TempFolder scratch;
    Started run(scratch, L"\"" + path + L"\"");
    const RunResult result = run.finish();
    EXPECT_EQ(result.status, tool::kSomeFailed);
    EXPECT_EQ(result.err, "playlist-load: " + folder.path() +
                              "\\\xED\x95\x9C\xC4\x81.m3u: its name cannot be written in the ANSI code page " +
                              std::to_string(GetACP()) + ", in which the readers are given it\n");
}
#endif

// --- What text output escapes.

TEST(ReadableText, EscapesWhatATerminalWouldNotShow) {
    static const struct {
        std::u16string text;
        const char* shown;
    } cases[] = {
        {u"plain.mp3", "plain.mp3"},
        {u"\uFEFF#EXTM3U", "\\uFEFF#EXTM3U"},       // the byte-order mark
        {u"a\"b", "a\\\"b"},                        // a quote inside the quotes
        {u"C:\\Music\\a.mp3", "C:\\Music\\a.mp3"},  // backslashes as they are
        {u"\t\r\n", "\\t\\r\\n"},
        {u"\x01\x1B\x1F\x7F", "\\u0001\\u001B\\u001F\\u007F"},     // C0 controls and DEL
        {u"\x85\u00A0", "\\u0085\u00A0"},                          // a C1 control; no-break space shows
        {u"a\u200Bb\u2028c\u202Ed", "a\\u200Bb\\u2028c\\u202Ed"},  // zero width, line separator, direction
        {u"caf\u00E9 \u65E5\U0001F3B5", "caf\u00E9 \u65E5\U0001F3B5"},
        {std::u16string(1, u'\xD800') + u"x", "\\uD800x"},  // a lone surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(tool::readable(host::Text::fromUnits(c.text)), c.shown) << host::Text::fromUnits(c.text).utf8();
}

#ifndef _WIN32
// --- The built programs, each run as a user runs it, with the environment each case gives.

struct Ran {
    int status;
    std::string out;
    std::string err;
};

std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program run with a clean setting: neither of the stand-in's variables unless given.
Ran runProgram(const TempFolder& scratch, const std::vector<std::string>& environment,
               const std::vector<std::string>& command, const char* around = nullptr) {
    std::string line = "env -u STANDIN_REGISTRY -u STANDIN_ACP";
    for (const std::string& setting : environment) line += " " + shellQuoted(setting);
    for (const std::string& word : command) line += " " + shellQuoted(word);
    if (around) line = std::string(around) + " " + shellQuoted(line) + " /dev/null";
    const std::string out = scratch.pathOf("run.out"), err = scratch.pathOf("run.err");
    const int raw = std::system((line + " >" + shellQuoted(out) + " 2>" + shellQuoted(err) + " </dev/null").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, fileText(out), fileText(err)};
}

class Programs : public ::testing::Test {
protected:
    Ran regsvr(const std::vector<std::string>& environment, const std::vector<std::string>& arguments) {
        std::vector<std::string> command{TOOL_TEST_REGSVR};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runProgram(scratch, environment, command);
    }
    Ran load(const std::vector<std::string>& environment, const std::vector<std::string>& arguments,
             const char* around = nullptr) {
        std::vector<std::string> command{TOOL_TEST_PLAYLIST_LOAD};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runProgram(scratch, environment, command, around);
    }

    TempFolder scratch;  // the programs' output
    TempFolder folder;
};

// Without STANDIN_REGISTRY the registration goes to a file of the user's own, which the
// registration tool names and the loading tool reads. XDG_STATE_HOME counts only as an absolute path.
TEST_F(Programs, WithoutTheVariableTheRegistryIsAFileOfTheUsersOwn) {
    const std::string home = folder.pathOf("home");
    static const struct {
        const char* stateHome;  // null: unset
        const char* below;      // the registry file's folder, below the test's folder
    } cases[] = {
        {nullptr, "home/.local/state"},
        {"relative/state", "home/.local/state"},
        {"@/state", "state"},  // @ stands for the test's folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stateHome ? c.stateHome : "(unset)");
        std::filesystem::remove_all(folder.pathOf("home"));
        std::filesystem::remove_all(folder.pathOf("state"));
        std::vector<std::string> environment{"HOME=" + home};
        if (c.stateHome) {
            std::string value = c.stateHome;
            if (value[0] == '@') value = folder.path() + value.substr(1);
            environment.push_back("XDG_STATE_HOME=" + value);
        }
        const std::string file = folder.pathOf(c.below) + "/playlist-readers/registry.reg";
        const Ran registered = regsvr(environment, {TOOL_TEST_TALVIK_PATH});
        EXPECT_EQ(registered.status, 0) << registered.err;
        EXPECT_NE(registered.out.find("succeeded (0x00000000); registry file " + file + "\n"), std::string::npos)
            << registered.out;
        EXPECT_TRUE(std::filesystem::is_regular_file(file));
        const Ran loaded = load(environment, {"--count", folder.write("list.m3u", "a.mp3\n")});
        EXPECT_EQ(loaded.status, 0) << loaded.err;
        EXPECT_EQ(loaded.out, folder.pathOf("list.m3u") + ": 1 entry, result S_OK (0x00000000)\n");
    }
}

// A registry file that cannot be read stops both tools with one line naming the file and the
// reason; one that cannot be written stops the registration alone, since a load writes nothing.
// The file is left as it was.
TEST_F(Programs, ARegistryFileThatDoesNotWorkIsAnErrorAndIsLeftAlone) {
    std::filesystem::create_directory(folder.pathOf("a-folder"));
    folder.write("notes.reg", "these are notes, not a registry\n");
    std::filesystem::create_directory(folder.pathOf("locked"));
    const bool root = geteuid() == 0;  // root reads and writes whatever the modes say
    static const struct {
        const char* name;
        const char* file;  // below the test's folder
        int regsvrStatus;
        const char* reason;
        bool loadRefuses;  // the load stops with the same reason; else it finds no reader
        bool needsAUser;
    } cases[] = {
        {"folder", "a-folder", 2, "cannot read the registry file @: it is a folder", true, false},
        {"not a registry", "notes.reg", 2,
         "cannot read the registry file @: it is not a registry file (its first line is not \"Windows Registry "
         "Editor Version 5.00\")",
         true, false},
        {"missing folder", "missing/r.reg", 5, "cannot write the registry file @: No such file or directory", false,
         false},
        {"folder without write", "locked/r.reg", 5, "cannot write the registry file @: Permission denied", false, true},
    };
    std::filesystem::permissions(folder.pathOf("locked"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const std::string playlist = folder.write("list.m3u", "a.mp3\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsAUser && root) continue;
        const std::string file = folder.pathOf(c.file);
        std::string reason = c.reason;
        reason.replace(reason.find('@'), 1, file);
        const std::string before = fileText(file);
        const Ran registered = regsvr({"STANDIN_REGISTRY=" + file}, {TOOL_TEST_TALVIK_PATH});
        EXPECT_EQ(registered.status, c.regsvrStatus);
        EXPECT_EQ(registered.out, "");
        EXPECT_NE(registered.err.find(reason + "\n"), std::string::npos) << registered.err;
        EXPECT_EQ(lineCount(registered.err), 1u) << registered.err;
        const Ran loaded = load({"STANDIN_REGISTRY=" + file}, {playlist});
        if (c.loadRefuses) {
            EXPECT_EQ(loaded.status, tool::kUsage);
            EXPECT_EQ(loaded.out, "");
            EXPECT_EQ(loaded.err, "playlist-load: " + reason + "\n");
        } else {
            EXPECT_EQ(loaded.status, tool::kSomeFailed);
            EXPECT_NE(loaded.err.find("no reader is registered for \".m3u\""), std::string::npos) << loaded.err;
            EXPECT_FALSE(std::filesystem::exists(file));
        }
        EXPECT_EQ(fileText(file), before);
    }
    std::filesystem::permissions(folder.pathOf("locked"), std::filesystem::perms::owner_all);
}

// A load only reads the registry: with nothing registered it makes neither the file nor its
// folders, and a registry file nobody may write, in a folder nobody may write, serves it as it is.
TEST_F(Programs, ALoadWritesNoRegistryFile) {
    const std::string playlist = folder.write("list.m3u", "a.mp3\n");
    const std::string home = folder.pathOf("home");
    const Ran unregistered = load({"HOME=" + home}, {playlist});
    EXPECT_EQ(unregistered.status, tool::kSomeFailed);
    EXPECT_NE(unregistered.err.find("no reader is registered for \".m3u\""), std::string::npos) << unregistered.err;
    EXPECT_FALSE(std::filesystem::exists(home));

    std::filesystem::create_directory(folder.pathOf("shared"));
    const std::string file = folder.pathOf("shared/r.reg");
    ASSERT_EQ(regsvr({"STANDIN_REGISTRY=" + file}, {TOOL_TEST_TALVIK_PATH}).status, 0);
    const std::string before = fileText(file);
    const auto namesIn = [](const std::string& path) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> names = namesIn(folder.pathOf("shared"));
    using std::filesystem::perms;
    std::filesystem::permissions(file, perms::owner_read | perms::group_read | perms::others_read);
    std::filesystem::permissions(folder.pathOf("shared"), perms::owner_read | perms::owner_exec);
    const Ran loaded = load({"STANDIN_REGISTRY=" + file}, {"--count", playlist});
    EXPECT_EQ(loaded.status, tool::kAllLoaded) << loaded.err;
    EXPECT_EQ(loaded.out, playlist + ": 1 entry, result S_OK (0x00000000)\n");
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(fileText(file), before);
    EXPECT_EQ(std::filesystem::status(file).permissions(), perms::owner_read | perms::group_read | perms::others_read);
    EXPECT_EQ(namesIn(folder.pathOf("shared")), names);
    std::filesystem::permissions(folder.pathOf("shared"), perms::owner_all);
}

TEST_F(Programs, AnUnknownCodePageSettingIsAnError) {
    for (const char* setting : {"1234", "abc", ""}) {
        SCOPED_TRACE(setting);
        const std::vector<std::string> environment{std::string("STANDIN_ACP=") + setting,
                                                   "STANDIN_REGISTRY=" + folder.pathOf("r.reg")};
        const std::string line =
            std::string("STANDIN_ACP is \"") + setting + "\": it takes 65001 (UTF-8, the default), 1252 or 932\n";
        const Ran registered = regsvr(environment, {TOOL_TEST_TALVIK_PATH});
        EXPECT_EQ(registered.status, 2);
        EXPECT_EQ(registered.err, "readers-regsvr: " + line);
        const Ran loaded = load(environment, {folder.write("list.m3u", "a.mp3\n")});
        EXPECT_EQ(loaded.status, tool::kUsage);
        EXPECT_EQ(loaded.err, "playlist-load: " + line);
    }
}

TEST_F(Programs, RegsvrPrintsItsUsageWhenAskedAndSaysWhyItRefuses) {
    for (const char* ask : {"/?", "-?", "-h", "--help"}) {
        SCOPED_TRACE(ask);
        const Ran run = regsvr({}, {ask});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("usage: readers-regsvr [/u] [/s] LIBRARY\n", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
    static const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } wrong[] = {
        {{"--bogus", "lib.so"}, "unknown option --bogus"},
        {{"/x", "lib.so"}, "unknown option /x"},
        {{"a.so", "b.so"}, "two libraries given (a.so and b.so); it registers one at a time"},
        {{"/u"}, "no library given"},
        {{""}, "an empty argument names no library"},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(c.reason);
        const Ran run = regsvr({}, c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(std::string("readers-regsvr: ") + c.reason + "\nusage: readers-regsvr", 0), 0u)
            << run.err;
    }
}

// The library that cannot be loaded: the file's own problem first, then the loader's words.
TEST_F(Programs, RegsvrSaysWhyALibraryCannotBeLoaded) {
    std::filesystem::create_directory(folder.pathOf("a-folder"));
    folder.write("text.so", "not a library\n");
    // An ELF header of a 32-bit x86 shared library, nothing after it.
    std::string elf32(52, '\0');
    elf32.replace(0, 7,
                  "\x7F"
                  "ELF\x01\x01\x01",
                  7);
    elf32[16] = 3;  // ET_DYN
    elf32[18] = 3;  // EM_386
    folder.write("x86.so", elf32);
    folder.write("TALVIK.dll", std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(56, '\0'));
    static const struct {
        const char* file;
        int status;
        const char* reason;  // what the message holds after "cannot be loaded: "
    } cases[] = {
        {"absent.so", 3, "no such file"},
        {"a-folder", 3, "it is a folder"},
        {"text.so", 3, "not a library (not an ELF file); the loader says: "},
        {"x86.so", 3, "wrong architecture (32-bit x86; this tool is "},
        {"TALVIK.dll", 3,
         "it is a Windows DLL, which only Windows or Wine loads: register it with regsvr32 under Wine (wine regsvr32 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Ran run = regsvr({"STANDIN_REGISTRY=" + folder.pathOf("r.reg")}, {folder.pathOf(c.file)});
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(folder.pathOf(c.file) + " cannot be loaded: " + c.reason), std::string::npos) << run.err;
        EXPECT_EQ(lineCount(run.err), 1u);
    }
}

// Progress goes only to a terminal: with standard error a file, a long load writes nothing there.
// Under a terminal (script(1), where there is one) the updating line appears once a load is long.
TEST_F(Programs, ProgressIsShownOnlyOnATerminal) {
    const std::string registry = "STANDIN_REGISTRY=" + folder.pathOf("r.reg");
    ASSERT_EQ(regsvr({registry}, {TOOL_TEST_TALVIK_PATH}).status, 0);
    std::string lines;
    for (int i = 0; i < 150000; ++i) lines += "track" + std::to_string(i) + ".mp3\n";
    const std::string playlist = folder.write("long.m3u", lines);
    const auto started = std::chrono::steady_clock::now();
    const Ran plain = load({registry}, {"--count", playlist});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, playlist + ": 150000 entries, result S_OK (0x00000000)\n");
    EXPECT_EQ(plain.err, "");

    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
    if (took < std::chrono::seconds(2)) GTEST_SKIP() << "the load is too quick here to show progress";
    const Ran onTerminal = load({registry}, {"--count", playlist}, "script -qec");
    EXPECT_EQ(onTerminal.status, 0);
    EXPECT_NE(onTerminal.out.find(" entries/s"), std::string::npos);
    EXPECT_NE(onTerminal.out.find(": 150000 entries, result S_OK"), std::string::npos);
}
#endif

// --- The command line itself.

TEST(CommandLine, WrongUseExitsWithTheUsageStatusAndLoadsNothing) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--json"}, {"--bogus", "list.m3u"}, {"--json", "--count", "list.m3u"}}) {
        const RunResult run = runTool(arguments);
        EXPECT_EQ(run.status, tool::kUsage);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("usage: playlist-load"), std::string::npos);
    }
}

TEST(CommandLine, DoubleDashEndsTheOptions) {
    std::string error;
    const std::optional<tool::Options> options = tool::parseArguments({"--json", "--", "--json", "-"}, error);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->format, tool::Format::Json);
    EXPECT_EQ(options->files, (std::vector<std::string>{"--json", "-"}));
}

}  // namespace
}  // namespace tool_test

// The command-line host: how it chooses a reader by extension from the host's TagInfoObjects
// entries, and playlists loaded the whole way through the COM runtime, printed as text and JSON.
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win.h"
#include "storage/unique.h"
#include "support/files.h"
#include "tools/command.h"
#include "tools/load.h"
#include "tools/reader_lookup.h"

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
        for (std::size_t end = path.find('\\'); ; end = path.find('\\', end + 1)) {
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
    for (const auto& c : cases) EXPECT_EQ(tool::listsExtension(c.list, c.extension), c.listed) << c.list << " " << c.extension;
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
        const tool::LoadReport report = tool::loadPlaylist(folder.pathOf(c.name));
        EXPECT_EQ(report.error, c.error);
        EXPECT_FALSE(report.loadCalled);
        EXPECT_FALSE(report.result.has_value());
        EXPECT_TRUE(report.entries.empty());
    }
}

TEST_F(ReaderLookup, AFolderIsNoPlaylist) {
    std::filesystem::create_directory(folder.pathOf("folder.tla"));
    EXPECT_EQ(tool::loadPlaylist(folder.pathOf("folder.tla")).error, "not a file");
}

// The extension entry names a class that the COM runtime does not know.
TEST_F(ReaderLookup, AClassThatCannotBeCreatedIsReportedWithItsResult) {
    const tool::LoadReport report = tool::loadPlaylist(folder.write("list.tla", "a.mp3\n"));
    EXPECT_EQ(report.reader, kListClass);
    EXPECT_EQ(report.result, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(report.error, std::string("the reader ") + kListClass + " cannot be created: 0x80040154 REGDB_E_CLASSNOTREG");
    EXPECT_FALSE(report.loadCalled);
}

// --- Playlists loaded through the deliverables, registered by hand as their registration would.

#ifdef TOOL_TEST_TALVIK_PATH
constexpr char kM3uClass[] = "{858D305F-91DE-4E5F-BFF8-7901C19A7735}";
constexpr char kPlsClass[] = "{10330640-5F7D-4605-AB3C-3D5BDE782967}";

class RegisteredReaders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registry.writeServer(kM3uClass, TOOL_TEST_TALVIK_PATH));
        ASSERT_TRUE(registry.writeExtensions(kM3uClass, ".m3u;.xpl"));
#ifdef TOOL_TEST_TALMORA_PATH
        ASSERT_TRUE(registry.writeServer(kPlsClass, TOOL_TEST_TALMORA_PATH));
        ASSERT_TRUE(registry.writeExtensions(kPlsClass, ".pls"));
#endif
    }

    RegistryEntries registry;
    TempFolder folder;
};

TEST_F(RegisteredReaders, AnM3uPlaylistLoadsThroughTheClassItsExtensionNames) {
    const std::string path = folder.write("LIST.M3U", "#EXTM3U\r\nfirst.mp3\r\n\r\n#comment\r\nsecond.mp3");
    const tool::LoadReport report = tool::loadPlaylist(path);
    EXPECT_EQ(report.error, "");
    EXPECT_EQ(report.reader, kM3uClass);
    EXPECT_TRUE(report.loadCalled);
    EXPECT_EQ(report.result, S_OK);
    EXPECT_EQ(report.entries, (host::Entries{{0, "first.mp3"}, {1, ""}, {2, "second.mp3"}}));
}

TEST_F(RegisteredReaders, EveryPlaylistIsTriedAndEachFailureIsOneLine) {
    folder.write("good.xpl", "a.mp3\n#c\nb.mp3\n");
    folder.write("notes.txt", "a.mp3\n");
    WorkingFolder here(folder.path());
    const RunResult run = runTool({"missing.m3u", "notes.txt", "good.xpl"});
    EXPECT_EQ(run.status, tool::kSomeFailed);
    EXPECT_EQ(run.out, std::string("good.xpl ") + kM3uClass +
                           "\n"
                           "  0 \"a.mp3\"\n"
                           "  1 \"b.mp3\"\n"
                           "  0x00000000 S_OK\n");
    EXPECT_EQ(run.err,
              "playlist-load: missing.m3u: no such file\n"
              "playlist-load: notes.txt: no reader is registered for \".txt\"\n");
}

// Non-ASCII text leaves in UTF-8 whatever the ANSI code page; JSON escapes quotes, backslashes and
// control characters, and says null where a file has no class or result.
TEST_F(RegisteredReaders, JsonHasAnObjectPerPlaylistInUtf8) {
    folder.write("list.m3u", ansi(u"caf\u00E9.mp3\nC:\\Music\\\"quoted\"\tname.mp3\n\n"));
    WorkingFolder here(folder.path());
    const RunResult run = runTool({"--json", "list.m3u", "missing.m3u"});
    EXPECT_EQ(run.status, tool::kSomeFailed);
    EXPECT_EQ(run.out, std::string("[\n") +
                           "  {\"file\": \"list.m3u\", \"class\": \"" + kM3uClass +
                           "\", \"result\": \"0x00000000 S_OK\", \"entries\": ["
                           "{\"key\": 0, \"location\": \"caf\xC3\xA9.mp3\"}, "
                           "{\"key\": 1, \"location\": \"C:\\\\Music\\\\\\\"quoted\\\"\\tname.mp3\"}, "
                           "{\"key\": 2, \"location\": \"\"}]},\n"
                           "  {\"file\": \"missing.m3u\", \"class\": null, \"result\": null, "
                           "\"error\": \"no such file\", \"entries\": []}\n"
                           "]\n");
    EXPECT_EQ(lineCount(run.err), 1u);
}

#ifdef TOOL_TEST_TALMORA_PATH
// The PLS reader's keys are the entries' texts. A bare file name is the file in the current
// folder for both readers, although the profile reading alone would look in the Windows folder.
TEST_F(RegisteredReaders, APlsPlaylistNamedBareLoadsFromTheCurrentFolder) {
    folder.write("gaps.pls", "[playlist]\nNumberOfEntries=3\nFile1=a.mp3\nFile3=c.mp3\nFile4=beyond.mp3\n");
    WorkingFolder here(folder.path());
    const RunResult text = runTool({"gaps.pls"});
    EXPECT_EQ(text.status, tool::kAllLoaded);
    EXPECT_EQ(text.out, std::string("gaps.pls ") + kPlsClass +
                            "\n"
                            "  \"a.mp3\" \"a.mp3\"\n"
                            "  \"c.mp3\" \"c.mp3\"\n"
                            "  0x00000000 S_OK\n");
    EXPECT_EQ(text.err, "");

    const RunResult json = runTool({"--json", "gaps.pls"});
    EXPECT_EQ(json.out, std::string("[\n  {\"file\": \"gaps.pls\", \"class\": \"") + kPlsClass +
                            "\", \"result\": \"0x00000000 S_OK\", \"entries\": ["
                            "{\"key\": \"a.mp3\", \"location\": \"a.mp3\"}, "
                            "{\"key\": \"c.mp3\", \"location\": \"c.mp3\"}]}\n]\n");
}
#endif
#endif

// --- The command line itself.

TEST(CommandLine, WrongUseExitsWithTheUsageStatusAndLoadsNothing) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--json"}, {"--bogus", "list.m3u"}}) {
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
    EXPECT_TRUE(options->json);
    EXPECT_EQ(options->files, (std::vector<std::string>{"--json", "-"}));
}

}  // namespace
}  // namespace tool_test

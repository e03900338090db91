// The command-line host: the reader found for an extension among entries the test writes in the
// host's TagInfoObjects key, and a playlist that has none or whose reader cannot be created.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win.h"
#include "tool_test.h"
#include "tools/reader_lookup.h"

namespace tool_test {
namespace {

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

// A reader that cannot be created: the message says what is wrong where the user can mend it (the
// entry without its class, the registered library that is gone), else the runtime's result.
TEST_F(ReaderLookup, AClassThatCannotBeCreatedIsReportedWithWhatToDo) {
    const std::string missing = folder.pathOf("gone") + "/reader.dll";
    const std::string notAServer = folder.write("plain.dll", "not a library");
    static const std::string cannot = std::string("the reader ") + kListClass + " cannot be created";
    const struct {
        const char* name;
        const std::string* server;  // null: the class is not registered
        std::vector<std::string> said;
    } cases[] = {
        {"an extension entry without its class",
         nullptr,
         {cannot + ": its class is not registered, though its extension entry HKEY_LOCAL_MACHINE\\" +
              tool::kTagInfoObjectsKey + "\\" + kListClass + " is there; register its library again (",
          " LIBRARY), or remove that entry: 0x80040154 REGDB_E_CLASSNOTREG"}},
        {"a registered library that is gone",
         &missing,
         {cannot + ": its registered library " + missing +
              " is not there (moved or deleted); register the library again where it is now (",
          " LIBRARY): 0x"}},
        {"a registered file that is no library", &notAServer, {cannot + ": 0x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryEntries server;
        if (c.server) {
            ASSERT_TRUE(server.writeServer(kListClass, *c.server));
        }
        const Loaded loaded = loadOne(folder.write("list.tla", "a.mp3\n"));
        EXPECT_EQ(loaded.end.clsid, kListClass);
        EXPECT_TRUE(loaded.end.result && FAILED(*loaded.end.result));
        for (const std::string& part : c.said) EXPECT_NE(loaded.end.error.find(part), std::string::npos) << part;
        EXPECT_FALSE(loaded.end.loadCalled);
    }
}

}  // namespace
}  // namespace tool_test

// The registry-script service as the registry routine relies on it, tested alike against ATL.DLL's
// under Wine and the stand-in's natively: the same scripts (resources of a small server built from
// this file, with REGISTRATION_SCRIPT_SERVER defined; registration.cmake writes them) applied and
// removed with the same effect. What it shows: NoRemove keeps a key and still removes what it names
// inside; ForceRemove makes a key anew; Delete removes a key when the script is applied; a plain
// key, and a ForceRemove key alike, goes at removal only once no key the script does not name is
// left in it; "val" values and "d" numbers; quoted names with '' for a quote; %MODULE% in any case,
// a caller's replacement before the service's own, %% for a %; a script that cannot be read
// changes nothing.
#include "platform/module_services.h"
#include "platform/win.h"

#ifdef REGISTRATION_SCRIPT_SERVER

// ---- the server: a module record with an empty object map, and one export ----

namespace {
ModuleRecord record;
ObjectMapEntry noClasses[] = {{}};
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        record.size = sizeof record;
        record.buildVersion = kModuleServicesVersion;
        record.versionId = &kModuleServicesVersionId;
        ModuleInitialise(&record, noClasses, instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        ModuleTerminate(&record);
    }
    return TRUE;
}

// Applies (or removes) the script REGISTRY id, with one replacement of the caller's when key is
// not null.
#ifdef _WIN32
extern "C" __declspec(dllexport)
#else
extern "C" __attribute__((visibility("default")))
#endif
    HRESULT ApplyScript(WORD id, BOOL doRegister, LPCOLESTR key, LPCOLESTR data) {
    RegistryReplacement replacements[] = {{key, data}, {nullptr, nullptr}};
    return ModuleUpdateRegistryFromResource(&record, MAKEINTRESOURCEW(id), doRegister, key ? replacements : nullptr,
                                            nullptr);
}

#else

// ---- the tests ----

#include <string>

#include <gtest/gtest.h>

#include "frame_server.h"

namespace registration_test {
namespace {

using frame_test::RegistryTree;
using frame_test::RegistryValue;
using frame_test::registryTree;

constexpr char kProbe[] = "RegistrationScriptProbe";

// The scripts, by resource identifier.
enum Script : WORD {
    kEveryWord = 1,    // each word of the format, below NoRemove RegistrationScriptProbe
    kUnknownType = 2,  // a value of type "x" between two good keys
    kUnknownName = 3,  // %NOPE%
    kUnclosed = 4,     // a brace that is never closed
    kBlanks = 5,       // "Tight=s 't'": items are separated by white space only
};
constexpr WORD kNoSuchScript = 99;

RegistryValue text(const std::string& value) { return RegistryValue::text(value); }
RegistryValue number(DWORD value) { return {REG_DWORD, std::string(reinterpret_cast<const char*>(&value), 4)}; }

class ScriptServer {
public:
    ScriptServer() : module_(LoadLibraryA(REGISTRATION_SCRIPT_SERVER_PATH)) {
        if (module_)
            apply_ = reinterpret_cast<Apply>(reinterpret_cast<void (*)()>(GetProcAddress(module_, "ApplyScript")));
    }
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;
    ~ScriptServer() {
        if (module_) FreeLibrary(module_);
    }
    bool ready() const { return apply_ != nullptr; }
    HRESULT apply(WORD id, const OLECHAR* key = nullptr, const OLECHAR* data = nullptr) const {
        return apply_(id, TRUE, key, data);
    }
    HRESULT remove(WORD id) const { return apply_(id, FALSE, nullptr, nullptr); }
    std::string fileName() const {
        char name[MAX_PATH + 1] = "";
        const DWORD length = GetModuleFileNameA(module_, name, MAX_PATH + 1);
        return std::string(name, length <= MAX_PATH ? length : 0);
    }

private:
    using Apply = HRESULT (*)(WORD, BOOL, LPCOLESTR, LPCOLESTR);
    HMODULE module_;
    Apply apply_ = nullptr;
};

void makeKey(const std::string& below) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (std::string(kProbe) + "\\" + below).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ready()) << REGISTRATION_SCRIPT_SERVER_PATH;
        frame_test::deleteRegistryTree(HKEY_CLASSES_ROOT, kProbe);
    }
    void TearDown() override { frame_test::deleteRegistryTree(HKEY_CLASSES_ROOT, kProbe); }

    // Keys of another's, in the places the script's words treat differently.
    void makeKeysOfAnother() {
        for (const char* key : {"Plain\\Extra", "Forced\\Extra", "Doomed\\Sub", "Kept\\Other"}) makeKey(key);
    }
    std::optional<RegistryTree> probe() const { return registryTree(HKEY_CLASSES_ROOT, kProbe); }

    ScriptServer server;
};

TEST_F(ScriptTest, ApplyingWritesWhatEachWordSays) {
    makeKeysOfAnother();
    ASSERT_EQ(server.apply(kEveryWord), S_OK);
    const std::string path = server.fileName();
    EXPECT_EQ(probe(), (RegistryTree{
                           {"", {}},
                           {"Plain", {{"", text("plain")}, {"Named", text("v")}, {"Number", number(42)}}},
                           {"Plain\\Child", {{"", text("c")}}},
                           {"Plain\\Extra", {}},            // a plain key is opened, not made anew
                           {"Forced", {{"", text(path)}}},  // made anew: its Extra is gone
                           {"Forced\\Inner", {}},
                           {"Quoted Name", {{"", text("it's %")}}},
                           {"Kept", {}},
                           {"Kept\\Leaf", {}},
                           {"Kept\\Other", {}},
                           {"Lower", {{"", text(path)}}},  // %module%
                           // Doomed: deleted with its Sub
                       }));
}

TEST_F(ScriptTest, RemovingTakesOnlyWhatTheScriptNames) {
    makeKeysOfAnother();
    ASSERT_EQ(server.apply(kEveryWord), S_OK);
    ASSERT_EQ(server.remove(kEveryWord), S_OK);
    const RegistryTree left{
        {"", {}},
        // Child is gone; Extra keeps Plain, values and all.
        {"Plain", {{"", text("plain")}, {"Named", text("v")}, {"Number", number(42)}}},
        {"Plain\\Extra", {}},
        // NoRemove: Leaf is gone, Kept stays with what is not the script's.
        {"Kept", {}},
        {"Kept\\Other", {}},
    };
    EXPECT_EQ(probe(), left);
    // What is gone already is nothing to remove.
    ASSERT_EQ(server.remove(kEveryWord), S_OK);
    EXPECT_EQ(probe(), left);
}

// A key of another's added after the script was applied keeps the key above it at removal, with
// its value, a ForceRemove key too: the registry routine's caller removes what it must have gone.
TEST_F(ScriptTest, RemovingLeavesAKeyThatGainedAKeyOfAnother) {
    const std::string path = server.fileName();
    const RegistryTree forcedLeft{{"", {}}, {"Kept", {}}, {"Forced", {{"", text(path)}}}};
    struct Case {
        const char* added;
        RegistryTree left;
    };
    const Case cases[] = {
        {"Forced\\Added",
         [&] {
             RegistryTree t = forcedLeft;
             t["Forced\\Added"] = {};
             return t;
         }()},
        {"Forced\\Inner\\Deeper",
         [&] {
             RegistryTree t = forcedLeft;
             t["Forced\\Inner"] = {};
             t["Forced\\Inner\\Deeper"] = {};
             return t;
         }()},
        {"Plain\\Child\\Deeper",
         {{"", {}},
          {"Kept", {}},
          {"Plain", {{"", text("plain")}, {"Named", text("v")}, {"Number", number(42)}}},
          {"Plain\\Child", {{"", text("c")}}},
          {"Plain\\Child\\Deeper", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.added);
        frame_test::deleteRegistryTree(HKEY_CLASSES_ROOT, kProbe);
        ASSERT_EQ(server.apply(kEveryWord), S_OK);
        makeKey(c.added);
        ASSERT_EQ(server.remove(kEveryWord), S_OK);
        EXPECT_EQ(probe(), c.left);
    }
}

TEST_F(ScriptTest, RemovingWithNothingOfAnotherLeavesTheNoRemoveKeysAlone) {
    ASSERT_EQ(server.apply(kEveryWord), S_OK);
    ASSERT_EQ(server.remove(kEveryWord), S_OK);
    EXPECT_EQ(probe(), (RegistryTree{{"", {}}, {"Kept", {}}}));
}

TEST_F(ScriptTest, CallersReplacementComesBeforeTheServicesOwn) {
    ASSERT_EQ(server.apply(kEveryWord, OLESTR("Module"), OLESTR("it''s here")), S_OK);
    const std::optional<RegistryTree> tree = probe();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->at("Forced"), (frame_test::RegistryValues{{"", text("it's here")}}));
    EXPECT_EQ(tree->at("Lower"), (frame_test::RegistryValues{{"", text("it's here")}}));
}

TEST_F(ScriptTest, ItemsAreSeparatedByWhiteSpaceOnly) {
    ASSERT_EQ(server.apply(kBlanks), S_OK);
    EXPECT_EQ(probe(),
              (RegistryTree{{"", {}}, {"Tight=s", {}}, {"t", {}}, {"Brace", {{"", text("b")}}}, {"Brace\\In", {}}}));
}

// A script that cannot be read writes none of its keys, not even those before the fault. (The
// stand-in reads it in full first and writes nothing; under Wine the enclosing NoRemove key is
// left, empty.)
TEST_F(ScriptTest, ScriptThatCannotBeReadWritesNoneOfItsKeys) {
    for (WORD script : {kUnknownType, kUnknownName}) {
        SCOPED_TRACE(script);
        EXPECT_EQ(server.apply(script), DISP_E_EXCEPTION);
        const std::optional<RegistryTree> tree = probe();
        if (tree) {
            EXPECT_EQ(*tree, (RegistryTree{{"", {}}}));
        }
    }
}

// (Under Wine 8 the platform's registrar never returns from this script.)
TEST_F(ScriptTest, UnclosedBraceIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "the platform's registrar loops for ever on an unclosed brace";
#endif
    EXPECT_EQ(server.apply(kUnclosed), DISP_E_EXCEPTION);
    EXPECT_EQ(server.remove(kUnclosed), DISP_E_EXCEPTION);
    EXPECT_EQ(probe(), std::nullopt);
}

TEST_F(ScriptTest, MissingScriptIsNamedAsTheResourceNotFound) {
    EXPECT_EQ(server.apply(kNoSuchScript), HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(server.remove(kNoSuchScript), HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND));
}

}  // namespace
}  // namespace registration_test

#endif

// Registration as the registry shows it: DllRegisterServer writes the host's extension entry, the
// class registration of the registry script and the type library's registration; registering again
// changes nothing; DllUnregisterServer removes the class and the type library and keeps the
// extension entry, and the class key and its ProgIDs go whole, with what others added below them;
// the type library's keys go also when its registered file has gone. Then the class is created by
// its ProgID through the COM runtime and loads a playlist, and the runtime unloads the server once
// its last object and factory reference have gone.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include "frame/extension_entry.h"
#include "frame_server.h"
#include "platform/test_hooks.h"
#include "platform/unique.h"
#include "platform/win.h"
#include "storage/interfaces.h"
#include "support/files.h"
#include "support/load.h"
#include "support/standin_only.h"
#include "support/target.h"
#include "support/text.h"
#include "witness/session.h"

namespace registration_test {
namespace {

using frame_test::Deliverable;
using frame_test::LoadedServer;
using frame_test::RegistryTree;
using frame_test::RegistryValue;
using frame_test::registryKeyExists;
using frame_test::registryTree;
using frame_test::registryValue;

constexpr char kTagInfoObjects[] = "SOFTWARE\\Brunholt\\NORDALE\\TagInfoObjects";

// What registering a deliverable writes.
struct Registration {
    const Deliverable* deliverable;
    const char* clsid;
    const char* progId;  // version-independent; the versioned one adds ".1"
    const char* description;
    const char* extensions;
    const char* libId;
    GUID libIdValue;
    const char* libraryHelp;
    bool programmable;

    std::string classKey() const { return std::string("CLSID\\") + clsid; }
    std::string versionedProgId() const { return std::string(progId) + ".1"; }
    std::string extensionKey() const { return std::string(kTagInfoObjects) + "\\" + clsid; }
    std::string typeLibraryKey() const { return std::string("TypeLib\\") + libId; }
};

const Registration kTalvik{&frame_test::kTalvik,
                           "{858D305F-91DE-4E5F-BFF8-7901C19A7735}",
                           "TALVIK.M3UMetaStorage",
                           "M3UMetaStorage Class",
                           ".m3u;.xpl",
                           "{4849AEFA-01EA-4F3D-AE50-A7356A2995E1}",
                           {0x4849AEFA, 0x01EA, 0x4F3D, {0xAE, 0x50, 0xA7, 0x35, 0x6A, 0x29, 0x95, 0xE1}},
                           "TALVIK 1.0 Type Library",
                           true};
const Registration kTalmora{&frame_test::kTalmora,
                            "{10330640-5F7D-4605-AB3C-3D5BDE782967}",
                            "Talmora.PLSMetaStorage",
                            "PLSMetaStorage Class",
                            ".pls",
                            "{B90883FD-9931-4E02-9F72-05A198623F67}",
                            {0xB90883FD, 0x9931, 0x4E02, {0x9F, 0x72, 0x05, 0xA1, 0x98, 0x62, 0x3F, 0x67}},
                            "talmora 1.0 Type Library",
                            false};
const Registration* const kRegistrations[] = {
    &kTalvik,
    &kTalmora,
};

std::string registrationName(const ::testing::TestParamInfo<const Registration*>& info) {
    return info.param->deliverable->name;
}
void PrintTo(const Registration* registration, std::ostream* out) { *out << registration->deliverable->name; }

// The form of an extension list that the host matches, which each deliverable's list is held to
// when it compiles: a list that breaks it would register extensions no host finds.
TEST(ExtensionList, HasTheFormTheHostMatches) {
    struct Case {
        const char* list;
        bool matched;
    };
    const Case cases[] = {
        {".m3u;.xpl", true}, {".pls", true},        {".m3u;.xpl;m3u8", false}, {"m3u", false},
        {"", false},         {".m3u;", false},      {";.m3u", false},          {".m3u;;.xpl", false},
        {".", false},        {".m3u; .xpl", false}, {".m3u.xpl", false},       {".m3u;.", false},
    };
    for (const Case& c : cases) EXPECT_EQ(frame::isExtensionList(c.list), c.matched) << '"' << c.list << '"';
    static_assert(frame::isExtensionList(".m3u;.xpl") && !frame::isExtensionList(".m3u;m3u8"));
}

RegistryValue text(const std::string& value) { return RegistryValue::text(value); }

// This target's registration below the type library's version key: locale 0, its system.
std::string ownTypeLibrarySubkey() { return std::string("\\0\\") + target::kTypeLibrarySystemKey; }

// The class key as the registry script writes it, for the server's file at path.
RegistryTree expectedClassKey(const Registration& r, const std::string& path) {
    RegistryTree tree{
        {"", {{"", text(r.description)}}},
        {"ProgID", {{"", text(r.versionedProgId())}}},
        {"VersionIndependentProgID", {{"", text(r.progId)}}},
        {"InprocServer32", {{"", text(path)}, {"ThreadingModel", text("Apartment")}}},
        {"TypeLib", {{"", text(r.libId)}}},
    };
    if (r.programmable) tree["Programmable"] = {};
    return tree;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.find_last_of("/\\")); }

#ifdef _WIN32
// Runs a command line in a process of its own and waits for it: its exit code.
DWORD run(std::string commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return GetLastError() | 0x10000;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}
#endif

// Starts and ends every test with neither the class, nor the type library, nor the extension entry
// registered.
class RegistrationTest : public ::testing::TestWithParam<const Registration*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ready()) << r.deliverable->path;
        clear();
    }
    void TearDown() override {
        test_hooks::reset();
        clear();
    }
    void clear() {
        server.unregisterServer();
        frame_test::deleteRegistryTree(HKEY_LOCAL_MACHINE, r.extensionKey());
    }

    // The class key, the ProgIDs, the type library and the extension entry, for comparing.
    std::vector<std::optional<RegistryTree>> everything() const {
        return {registryTree(HKEY_CLASSES_ROOT, r.classKey()), registryTree(HKEY_CLASSES_ROOT, r.progId),
                registryTree(HKEY_CLASSES_ROOT, r.versionedProgId()),
                registryTree(HKEY_CLASSES_ROOT, r.typeLibraryKey()),
                registryTree(HKEY_LOCAL_MACHINE, r.extensionKey())};
    }

    void expectClassUnregistered() const {
        EXPECT_FALSE(registryKeyExists(HKEY_CLASSES_ROOT, r.classKey()));
        EXPECT_FALSE(registryKeyExists(HKEY_CLASSES_ROOT, r.progId));
        EXPECT_FALSE(registryKeyExists(HKEY_CLASSES_ROOT, r.versionedProgId()));
    }

    const Registration& r = *GetParam();
    LoadedServer server{*r.deliverable};
};

TEST_P(RegistrationTest, RegisteringWritesTheExtensionEntry) {
    ASSERT_EQ(server.registerServer(), S_OK);
    EXPECT_EQ(registryValue(HKEY_LOCAL_MACHINE, r.extensionKey(), "Extensions"), text(r.extensions));
    EXPECT_EQ(registryValue(HKEY_LOCAL_MACHINE, r.extensionKey(), "Extensions")->data.size(),
              std::strlen(r.extensions) + 1);  // with its NUL
    // The key is named by the identifier exactly as the registry script writes it.
    const std::vector<std::string> classes = [] {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTagInfoObjects, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::vector<std::string>();
        std::vector<std::string> names = frame_test::registrySubkeys(key);
        RegCloseKey(key);
        return names;
    }();
    EXPECT_NE(std::find(classes.begin(), classes.end(), r.clsid), classes.end());
}

TEST_P(RegistrationTest, RegisteringWritesTheClassAndItsProgIds) {
    ASSERT_EQ(server.registerServer(), S_OK);
    // Exactly these keys and values: the ProgIDs, the class with its server's full path.
    EXPECT_EQ(registryTree(HKEY_CLASSES_ROOT, r.classKey()), expectedClassKey(r, server.fileName()));
    EXPECT_EQ(registryTree(HKEY_CLASSES_ROOT, r.versionedProgId()),
              (RegistryTree{{"", {{"", text(r.description)}}}, {"CLSID", {{"", text(r.clsid)}}}}));
    EXPECT_EQ(registryTree(HKEY_CLASSES_ROOT, r.progId), (RegistryTree{{"", {{"", text(r.description)}}},
                                                                       {"CLSID", {{"", text(r.clsid)}}},
                                                                       {"CurVer", {{"", text(r.versionedProgId())}}}}));
}

TEST_P(RegistrationTest, RegisteringRegistersTheTypeLibrary) {
    ASSERT_EQ(server.registerServer(), S_OK);
    const std::string version = r.typeLibraryKey() + "\\1.0";
    EXPECT_EQ(registryValue(HKEY_CLASSES_ROOT, version), text(r.libraryHelp));
    EXPECT_EQ(registryValue(HKEY_CLASSES_ROOT, version + ownTypeLibrarySubkey()), text(server.fileName()));
    EXPECT_EQ(registryValue(HKEY_CLASSES_ROOT, version + "\\HELPDIR"), text(folderOf(server.fileName())));
    EXPECT_TRUE(registryKeyExists(HKEY_CLASSES_ROOT, version + "\\FLAGS"));  // its value is the platform's

    BSTR found = nullptr;
    ASSERT_EQ(QueryPathOfRegTypeLib(r.libIdValue, 1, 0, 0, &found), S_OK);
    UniqueBstr path(found);
    EXPECT_EQ(host::Text::fromBstr(path.get()), ansiText(server.fileName()));
}

TEST_P(RegistrationTest, RegisteringTwiceGivesTheSameEntries) {
    ASSERT_EQ(server.registerServer(), S_OK);
    const auto once = everything();
    ASSERT_EQ(server.registerServer(), S_OK);
    EXPECT_EQ(everything(), once);
}

// ForceRemove: the class key is made anew, so what another hand left in it goes.
TEST_P(RegistrationTest, RegisteringAgainRebuildsTheClassKey) {
    ASSERT_EQ(server.registerServer(), S_OK);
    HKEY stray = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (r.classKey() + "\\Stray\\Deeper").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &stray, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(stray);
    ASSERT_EQ(server.registerServer(), S_OK);
    EXPECT_EQ(registryTree(HKEY_CLASSES_ROOT, r.classKey()), expectedClassKey(r, server.fileName()));
}

TEST_P(RegistrationTest, UnregisteringRemovesTheClassAndTheTypeLibraryAndKeepsTheExtensionEntry) {
    ASSERT_EQ(server.registerServer(), S_OK);
    ASSERT_EQ(server.unregisterServer(), S_OK);
    expectClassUnregistered();
    EXPECT_TRUE(registryKeyExists(HKEY_CLASSES_ROOT, "CLSID"));
    EXPECT_FALSE(registryKeyExists(HKEY_CLASSES_ROOT, r.typeLibraryKey()));
    BSTR found = nullptr;
    EXPECT_EQ(QueryPathOfRegTypeLib(r.libIdValue, 1, 0, 0, &found), TYPE_E_LIBNOTREGISTERED);
    SysFreeString(found);
    EXPECT_EQ(registryValue(HKEY_LOCAL_MACHINE, r.extensionKey(), "Extensions"), text(r.extensions));

    // Registered again, the entries are back as they were.
    ASSERT_EQ(server.registerServer(), S_OK);
    EXPECT_EQ(registryTree(HKEY_CLASSES_ROOT, r.classKey()), expectedClassKey(r, server.fileName()));
}

// What is not registered is nothing to remove: a second unregistration succeeds too, as a user
// running the registration tool twice expects (the platform's UnRegisterTypeLib refuses it).
TEST_P(RegistrationTest, UnregisteringWhatIsNotRegisteredSucceeds) {
    EXPECT_EQ(server.unregisterServer(), S_OK);
    ASSERT_EQ(server.registerServer(), S_OK);
    EXPECT_EQ(server.unregisterServer(), S_OK);
    EXPECT_EQ(server.unregisterServer(), S_OK);
    expectClassUnregistered();
}

// Unregistering removes the class key and the two ProgID keys with everything below them, what
// other programs added there too ("Implemented Categories", for one), and nothing beside them: the
// rest of HKEY_CLASSES_ROOT\CLSID and the extension entry stay.
TEST_P(RegistrationTest, UnregisteringRemovesWhatOthersAddedBelowTheClassAndNothingBeside) {
    ASSERT_EQ(server.registerServer(), S_OK);
    const std::string neighbour = "CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32";
    const std::string added[] = {
        r.classKey() + "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}",
        r.classKey() + "\\InprocServer32\\Other",
        std::string(r.progId) + "\\Other",
        r.versionedProgId() + "\\Other\\Deeper",
        neighbour,
    };
    for (const std::string& path : added) {
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        RegCloseKey(key);
    }
    ASSERT_EQ(server.unregisterServer(), S_OK);
    expectClassUnregistered();
    EXPECT_FALSE(registryKeyExists(HKEY_CLASSES_ROOT, r.typeLibraryKey()));
    EXPECT_TRUE(registryKeyExists(HKEY_CLASSES_ROOT, neighbour));
    EXPECT_EQ(registryValue(HKEY_LOCAL_MACHINE, r.extensionKey(), "Extensions"), text(r.extensions));
    frame_test::deleteRegistryTree(HKEY_CLASSES_ROOT, "CLSID\\{00000000-1111-2222-3333-444444444444}");
}

// A server whose registered file has gone (its folder moved) is unregistered from its new place:
// the platform cannot load the registered type library to unregister it, and its keys go all the
// same; what another registered stays: another version of the library, or another locale of the
// same version, with which the version's own FLAGS and HELPDIR stay too. Under Wine through the
// platform's regsvr32, as a user does it.
TEST_P(RegistrationTest, UnregisteringAfterTheRegisteredFileHasGoneRemovesItsTypeLibrary) {
    struct Case {
        const char* beside;
        const char* otherKey;  // below the library's key, registered by another
        bool versionStays;
    };
    const Case cases[] = {
        {"the only registration", nullptr, false},
        {"another version registered beside it", "2.0", false},
        {"another locale of the same version registered beside it", "1.0\\409\\win32", true},
    };
    const std::string version = r.typeLibraryKey() + "\\1.0";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beside);
        TempFolder folder;
        const std::filesystem::path original(r.deliverable->path);
        const std::filesystem::path gone = std::filesystem::path(folder.path()) / original.filename();
        std::filesystem::copy_file(original, gone);
        const std::string gonePath = gone.string();
        const Deliverable copy{r.deliverable->name, gonePath.c_str(), r.deliverable->clsid};
        {
            LoadedServer old(copy);
            ASSERT_TRUE(old.ready());
            ASSERT_EQ(old.registerServer(), S_OK);
        }
        ASSERT_TRUE(std::filesystem::remove(gone));
        if (c.otherKey) {
            const std::string other = r.typeLibraryKey() + "\\" + c.otherKey;
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, other.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                      nullptr),
                      ERROR_SUCCESS);
            const char file[] = "C:\\elsewhere\\library.tlb";
            EXPECT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(file), sizeof file),
                      ERROR_SUCCESS);
            RegCloseKey(key);
        }
#ifdef _WIN32
        ASSERT_EQ(run("regsvr32.exe /s /u \"" + server.fileName() + "\""), 0u);
#else
        ASSERT_EQ(server.unregisterServer(), S_OK);
#endif
        expectClassUnregistered();
        EXPECT_FALSE(registryKeyExists(HKEY_CLASSES_ROOT, version + "\\0"));
        EXPECT_EQ(registryKeyExists(HKEY_CLASSES_ROOT, version), c.versionStays);
        EXPECT_EQ(registryKeyExists(HKEY_CLASSES_ROOT, version + "\\FLAGS"), c.versionStays);
        EXPECT_EQ(registryKeyExists(HKEY_CLASSES_ROOT, version + "\\HELPDIR"), c.versionStays);
        if (!c.versionStays) {
            BSTR found = nullptr;
            EXPECT_EQ(QueryPathOfRegTypeLib(r.libIdValue, 1, 0, 0, &found), TYPE_E_LIBNOTREGISTERED);
            SysFreeString(found);
        }
        EXPECT_EQ(registryKeyExists(HKEY_CLASSES_ROOT, r.typeLibraryKey()), c.otherKey != nullptr);
        if (c.otherKey) {
            EXPECT_TRUE(registryKeyExists(HKEY_CLASSES_ROOT, r.typeLibraryKey() + "\\" + c.otherKey));
        }
        EXPECT_EQ(registryValue(HKEY_LOCAL_MACHINE, r.extensionKey(), "Extensions"), text(r.extensions));
        frame_test::deleteRegistryTree(HKEY_CLASSES_ROOT, r.typeLibraryKey());
    }
}

// The server's path goes into the registry script inside quotes: a folder whose name holds a quote
// (and a blank) must still give the server's exact path and no stray keys.
TEST_P(RegistrationTest, ServerInAFolderNamedWithAQuoteIsRegisteredByItsExactPath) {
    TempFolder folder;
    const std::filesystem::path original(r.deliverable->path);
    const std::filesystem::path odd = std::filesystem::path(folder.path()) / "it's a folder";
    std::filesystem::create_directories(odd);
    std::filesystem::copy_file(original, odd / original.filename());
    const std::string copyPath = (odd / original.filename()).string();
    const Deliverable copy{r.deliverable->name, copyPath.c_str(), r.deliverable->clsid};
    {
        LoadedServer moved(copy);
        ASSERT_TRUE(moved.ready());
        ASSERT_EQ(moved.registerServer(), S_OK);
        EXPECT_EQ(registryTree(HKEY_CLASSES_ROOT, r.classKey()), expectedClassKey(r, moved.fileName()));
        EXPECT_EQ(registryValue(HKEY_CLASSES_ROOT, r.typeLibraryKey() + "\\1.0" + ownTypeLibrarySubkey()),
                  text(moved.fileName()));
        EXPECT_EQ(moved.unregisterServer(), S_OK);
    }
    expectClassUnregistered();
}

// A copy of the file in folders below `folder`, at a full path of exactly `length` characters.
std::string copyAtPathOfLength(const std::string& file, const std::filesystem::path& folder, std::size_t length) {
    const std::filesystem::path name = std::filesystem::path(file).filename();
    std::filesystem::path place = std::filesystem::canonical(folder);
    // Each folder adds its name and a separator; none is longer than a name may be.
    std::size_t missing = length - ((place / name).string().size());
    for (char letter = 'a'; missing > 0; ++letter) {
        std::size_t size = std::min<std::size_t>(200, missing - 1);
        if (missing - (size + 1) == 1) --size;  // never leave one character, which no folder can take
        place /= std::string(size, letter);
        missing -= size + 1;
    }
    std::filesystem::create_directories(place);
    std::filesystem::copy_file(file, place / name);
    return (place / name).string();
}

// The module's path goes into the registry whole or not at all: one of 1,024 characters or more
// does not fit the frame's room for it, and registration fails without registering the class.
TEST_P(RegistrationTest, AModulePathOf1024CharactersOrMoreIsRefusedNotCutShort) {
    for (const std::size_t length : {std::size_t{1023}, std::size_t{1024}, std::size_t{1500}}) {
        SCOPED_TRACE(length);
        TempFolder folder;
        const std::string copyPath = copyAtPathOfLength(r.deliverable->path, folder.path(), length);
        ASSERT_EQ(copyPath.size(), length);
        const Deliverable copy{r.deliverable->name, copyPath.c_str(), r.deliverable->clsid};
        LoadedServer moved(copy);
        if (!moved.ready()) GTEST_SKIP() << "the platform loads no library from a path this long";
        const HRESULT hr = moved.registerServer();
        if (length < 1024) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(registryValue(HKEY_CLASSES_ROOT, r.classKey() + "\\InprocServer32"), text(copyPath));
            EXPECT_EQ(moved.unregisterServer(), S_OK);
        } else {
            EXPECT_TRUE(FAILED(hr)) << hr;
            EXPECT_FALSE(registryKeyExists(HKEY_CLASSES_ROOT, r.classKey() + "\\InprocServer32"));
            EXPECT_FALSE(registryKeyExists(HKEY_CLASSES_ROOT, r.typeLibraryKey()));
        }
        expectClassUnregistered();
    }
}

// Without the right to write the registry, the extension entry cannot be written: E_FAIL, and the
// class is not registered either. (Only the stand-in can refuse writes; under Wine the user owns
// the whole registry.)
TEST_P(RegistrationTest, RefusedRegistryWritesFailAndRegisterNoClass) {
    SKIP_WITHOUT_STANDIN("registry writes can be refused only by the stand-in");
    test_hooks::refuseRegistryWrites(true);
    EXPECT_EQ(server.registerServer(), E_FAIL);
    test_hooks::refuseRegistryWrites(false);
    EXPECT_FALSE(registryKeyExists(HKEY_LOCAL_MACHINE, r.extensionKey()));
    expectClassUnregistered();
    EXPECT_FALSE(registryKeyExists(HKEY_CLASSES_ROOT, r.typeLibraryKey()));
}

// Unregistering without the right to write reports the failure, and leaves the class registered.
TEST_P(RegistrationTest, RefusedRegistryWritesFailUnregistering) {
    SKIP_WITHOUT_STANDIN("registry writes can be refused only by the stand-in");
    ASSERT_EQ(server.registerServer(), S_OK);
    test_hooks::refuseRegistryWrites(true);
    EXPECT_TRUE(FAILED(server.unregisterServer()));
    test_hooks::refuseRegistryWrites(false);
    EXPECT_EQ(registryTree(HKEY_CLASSES_ROOT, r.classKey()), expectedClassKey(r, server.fileName()));
}

// When several steps of unregistering fail, the first failure is the result: with every write
// refused, removing the class's script fails with E_ACCESSDENIED first, and the type library's
// removal last with a code of its own.
TEST_P(RegistrationTest, UnregisteringReportsTheFirstOfSeveralFailures) {
    SKIP_WITHOUT_STANDIN("registry writes can be refused only by the stand-in");
    ASSERT_EQ(server.registerServer(), S_OK);
    test_hooks::refuseRegistryWrites(true);
    EXPECT_EQ(UnRegisterTypeLib(r.libIdValue, 1, 0, 0, SYS_WIN32), TYPE_E_REGISTRYACCESS)
        << "the last step fails otherwise than the first";
    EXPECT_EQ(server.unregisterServer(), E_ACCESSDENIED);
    test_hooks::refuseRegistryWrites(false);
}

// Whichever allocation fails, registration never reports success without the whole registration in
// place, and the class is never registered without its extension entry. The first allocation is
// the extension list's holder, whose failure is E_OUTOFMEMORY. (Allocation failures are the
// stand-in's to inject.)
TEST_P(RegistrationTest, FailedAllocationsNeverGiveAPartialSuccess) {
    SKIP_WITHOUT_STANDIN("allocation failures can be injected only by the stand-in");
    for (unsigned nth = 1; nth <= 16; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
        clear();
        test_hooks::failAllocation(nth);
        const HRESULT hr = server.registerServer();
        test_hooks::reset();
        if (nth == 1) {
            EXPECT_EQ(hr, E_OUTOFMEMORY);
        }
        const bool extensionEntry = registryKeyExists(HKEY_LOCAL_MACHINE, r.extensionKey());
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(registryValue(HKEY_LOCAL_MACHINE, r.extensionKey(), "Extensions"), text(r.extensions));
            EXPECT_EQ(registryTree(HKEY_CLASSES_ROOT, r.classKey()), expectedClassKey(r, server.fileName()));
            EXPECT_TRUE(registryKeyExists(HKEY_CLASSES_ROOT, r.typeLibraryKey() + "\\1.0" + ownTypeLibrarySubkey()));
        } else if (!extensionEntry) {
            expectClassUnregistered();
        }
    }
}

// A client that knows only the ProgID: the runtime finds the class through the registration and
// loads the server from InprocServer32, whose object then loads a playlist.
TEST_P(RegistrationTest, ClassMadeByItsProgIdLoadsAPlaylist) {
    ASSERT_EQ(server.registerServer(), S_OK);
    witness::Session host;
    ASSERT_EQ(host.status(), S_OK);
    for (const std::string& progId : {r.versionedProgId(), std::string(r.progId)}) {
        SCOPED_TRACE(progId);
        UniqueBstr name = ansiBstr(progId);
        CLSID clsid = GUID_NULL;
        ASSERT_EQ(CLSIDFromProgID(name.get(), &clsid), S_OK);
        EXPECT_TRUE(IsEqualCLSID(clsid, *r.deliverable->clsid));
    }

    const frame_test::Playlist playlist = frame_test::playlistFor(*r.deliverable);
    TempFolder folder;
    UniqueBstr location = ansiBstr(folder.write(playlist.fileName, playlist.bytes));
    ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(*r.deliverable->clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.putVoid()),
              S_OK);
    const ComLoad loaded = loadThroughCom(*object.get(), location.get(), host);
    EXPECT_EQ(loaded.failedStep(), nullptr) << std::hex << loaded.failure();
    EXPECT_EQ(host.entries(), playlist.expected);
    EXPECT_EQ(loaded.imbalance, "");
}

// Whether the library at path is loaded in this process, without loading it.
bool libraryLoaded(const char* path) {
#ifdef _WIN32
    return GetModuleHandleA(path) != nullptr;
#else
    void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
#endif
}

// The runtime loads the server for the first creation and frees it at CoFreeUnusedLibraries only
// once no object and no factory reference is left.
TEST_P(RegistrationTest, TheRuntimeUnloadsTheServerOnceItsLastReferenceHasGone) {
    ASSERT_EQ(server.registerServer(), S_OK);
    witness::Session host;  // an apartment for the runtime's calls
    ASSERT_EQ(host.status(), S_OK);
    server.unload();  // from here on only the runtime holds the library
    const char* path = r.deliverable->path;
    ASSERT_FALSE(libraryLoaded(path));
    {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(CoGetClassObject(*r.deliverable->clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   factory.putVoid()),
                  S_OK);
        ComPtr<IInfoStorage> info;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IInfoStorage, info.putVoid()), S_OK);
        EXPECT_TRUE(libraryLoaded(path));
        info.reset();
        CoFreeUnusedLibraries();
        EXPECT_TRUE(libraryLoaded(path)) << "a factory reference keeps the server";
    }
    CoFreeUnusedLibraries();
    EXPECT_FALSE(libraryLoaded(path)) << "nothing holds the server any more";
    server.load();  // for the fixture's unregistration
    ASSERT_TRUE(server.ready());
}

#ifdef _WIN32
// The platform's own registration tool, as users register the DLLs.
TEST_P(RegistrationTest, PlatformRegistrationToolRegistersAndUnregisters) {
    const std::string path = server.fileName();
    ASSERT_EQ(run("regsvr32.exe /s \"" + path + "\""), 0u);
    EXPECT_EQ(registryValue(HKEY_LOCAL_MACHINE, r.extensionKey(), "Extensions"), text(r.extensions));
    EXPECT_EQ(registryTree(HKEY_CLASSES_ROOT, r.classKey()), expectedClassKey(r, path));
    EXPECT_TRUE(registryKeyExists(HKEY_CLASSES_ROOT, r.typeLibraryKey() + "\\1.0" + ownTypeLibrarySubkey()));
    ASSERT_EQ(run("regsvr32.exe /s /u \"" + path + "\""), 0u);
    expectClassUnregistered();
    EXPECT_FALSE(registryKeyExists(HKEY_CLASSES_ROOT, r.typeLibraryKey()));
    EXPECT_EQ(registryValue(HKEY_LOCAL_MACHINE, r.extensionKey(), "Extensions"), text(r.extensions));
}
#endif

INSTANTIATE_TEST_SUITE_P(Deliverables, RegistrationTest, ::testing::ValuesIn(kRegistrations), registrationName);

}  // namespace
}  // namespace registration_test

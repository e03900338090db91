// Libraries and in-process servers in the stand-in: process attach and detach, module file
// names, and CoCreateInstance through InprocServer32 down to CoFreeUnusedLibraries. Native only:
// the probe server (inproc_probe_server.cpp) is a shared library of this platform.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win.h"

namespace {
// The log that standinProbeRecord fills and the tests compare, in order of arrival. It lives as
// long as the program, so the fixtures whose tests read it clear it in SetUp, and a test clears it
// again midway to see the events of one step alone.
std::vector<std::string> events;
}

// What the probe server reports.
extern "C" __attribute__((visibility("default"))) void standinProbeRecord(const char* event) {
    events.push_back(event);
}

namespace {

// {0C6F9A11-5B7E-4D2C-9E3A-7F1B2C3D4E5F}, the probe server's class
const CLSID probeClass = {0x0C6F9A11, 0x5B7E, 0x4D2C, {0x9E, 0x3A, 0x7F, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}};
// {0C6F9A12-5B7E-4D2C-9E3A-7F1B2C3D4E5F}, a class registered with the server that it does not serve
const CLSID strangerClass = {0x0C6F9A12, 0x5B7E, 0x4D2C, {0x9E, 0x3A, 0x7F, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}};

// Gives the absolute path with symbolic links resolved, which is the form the module reports and
// the events carry. If realpath fails it returns null, and the path from the build is used as it
// stands.
std::string serverPath() {
    char resolved[PATH_MAX];
    return realpath(STANDIN_PROBE_SERVER, resolved) ? resolved : STANDIN_PROBE_SERVER;
}

using Events = std::vector<std::string>;

class Libraries : public ::testing::Test {
protected:
    void SetUp() override { events.clear(); }
};

TEST_F(Libraries, AttachOnTheFirstLoadAndDetachOnTheLastFree) {
    HMODULE first = LoadLibraryA(STANDIN_PROBE_SERVER);
    ASSERT_NE(first, nullptr);
    // The event is already there when LoadLibraryA returns, so the attach runs inside the call and
    // not at the first use of the library.
    EXPECT_EQ(events, (Events{"attach " + serverPath()})) << "DllMain learns its own file name";
    HMODULE second = LoadLibraryA(STANDIN_PROBE_SERVER);
    EXPECT_EQ(second, first) << "one module, counted";
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(events.size(), 1u) << "no attach or detach while references remain";
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(events, (Events{"attach " + serverPath(), "detach"}));
    // Cleared first, so that the code read two lines below can only come from the third
    // FreeLibrary. Two loads were balanced by two frees, so the handle no longer names a module.
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Libraries, GetProcAddressFindsOnlyTheLibrarysOwnExports) {
    HMODULE module = LoadLibraryA(STANDIN_PROBE_SERVER);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "DllGetClassObject"), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // A plain dlsym on a library handle also searches the libraries it depends on. GetProcAddress
    // must not, so the result has to be narrowed to the module itself.
    EXPECT_EQ(GetProcAddress(module, "SysAllocString"), nullptr) << "an export of a library it uses is not its own";
    FreeLibrary(module);
}

TEST_F(Libraries, ModuleFileNames) {
    HMODULE module = LoadLibraryA(STANDIN_PROBE_SERVER);
    ASSERT_NE(module, nullptr);
    char narrow[PATH_MAX];
    const std::string path = serverPath();
    // On success the return value is the length without the NUL, hence path.size() and not one
    // more.
    EXPECT_EQ(GetModuleFileNameA(module, narrow, sizeof narrow), path.size());
    EXPECT_EQ(std::string(narrow), path);
    WCHAR wide[PATH_MAX];
    EXPECT_EQ(GetModuleFileNameW(module, wide, PATH_MAX), path.size());
    // The length was checked above, so comparing the last unit shows that the text reaches its end
    // without converting the whole path. The cast holds for a plain ASCII character, as in a
    // library's file extension.
    EXPECT_EQ(wide[path.size() - 1], static_cast<WCHAR>(path.back()));

    char small[8];
    SetLastError(0);
    // With 8 characters of room, 7 of the path and a NUL are written, yet 8 is returned. A result
    // equal to the buffer size, together with the error code, is how a caller tells truncation
    // from a name that fits.
    EXPECT_EQ(GetModuleFileNameA(module, small, sizeof small), sizeof small) << "truncated to the buffer";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(small), path.substr(0, 7));
    FreeLibrary(module);

    ASSERT_GT(GetModuleFileNameA(nullptr, narrow, sizeof narrow), 0u);
    EXPECT_NE(std::string(narrow).find("platform_inproc_test"), std::string::npos) << "null: the program itself";
    SetLastError(0);
    // The handle is used after its last FreeLibrary on purpose: the lookup has to notice that the
    // module is gone instead of following a stale handle.
    EXPECT_EQ(GetModuleFileNameA(module, narrow, sizeof narrow), 0u) << "a freed module has no name";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(Libraries, MissingLibrariesAndRefusedAttach) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("/nonexistent/library.so"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    // The variable asks the probe server to refuse its attach. It is set in this very process, so
    // it has to be gone again before another test loads the library.
    setenv("STANDIN_PROBE_REFUSE_ATTACH", "1", 1);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(STANDIN_PROBE_SERVER), nullptr);
    unsetenv("STANDIN_PROBE_REFUSE_ATTACH");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    // DllMain runs and records its attach before the refusal is known, so both events appear
    // although the caller never gets a handle. The detach lets a library undo what a half-done
    // attach had set up.
    EXPECT_EQ(events, (Events{"attach " + serverPath(), "detach"})) << "a refused attach is detached again";
}

// The probe server's resources (inproc_probe_server.rc), as FindResource finds them.
class Resources : public Libraries {
protected:
    // Replaces the base SetUp without calling it, so the event log is not cleared here; the tests
    // of this fixture do not read it. After a skip gtest leaves out the test body but still runs
    // TearDown, which is why TearDown checks for a null module.
    void SetUp() override {
        if (!STANDIN_PROBE_RESOURCES) GTEST_SKIP() << "the probe server was built without windres";
        module = LoadLibraryA(STANDIN_PROBE_SERVER);
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override {
        if (module) FreeLibrary(module);
    }
    std::string text(HRSRC resource) {
        const char* data = static_cast<const char*>(LockResource(LoadResource(module, resource)));
        return data ? std::string(data, SizeofResource(module, resource)) : std::string("<none>");
    }
    HMODULE module = nullptr;
};

TEST_F(Resources, FoundByNumberOrNameIgnoringCase) {
    // MAKEINTRESOURCEA(102) hides the number in the pointer value, while "#102" spells the same
    // number as text. Both have to arrive at the same resource, so the first two rows expect the
    // same data.
    static const struct {
        const char* what;
        LPCSTR name;
        LPCSTR type;
        const char* expected;
    } cases[] = {
        {"integer identifier", MAKEINTRESOURCEA(102), "REGISTRY", "HKCR\r\n{\r\n}\r\n"},
        {"#number, type in lower case", "#102", "registry", "HKCR\r\n{\r\n}\r\n"},
        {"names ignore case", "named", "TextData", "named data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HRSRC resource = FindResourceA(module, c.name, c.type);
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(text(resource), c.expected);
    }
    HRSRC wide = FindResourceW(module, MAKEINTRESOURCEW(102), OLESTR("REGISTRY"));
    EXPECT_EQ(text(wide), "HKCR\r\n{\r\n}\r\n");
    // String 100 lives in block 100 / 16 + 1 of type 6, as UTF-16 with a length before each string.
    HRSRC strings = FindResourceA(module, MAKEINTRESOURCEA(7), MAKEINTRESOURCEA(6));
    ASSERT_NE(strings, nullptr);
    // 100 / 16 + 1 is 7, and 100 % 16 is 4, so strings 96 to 99 come first in the block. Each of
    // them is absent and takes just one zero length unit, which puts the length of string 100 at
    // unit 4 and its text at units 5 to 9, without a NUL.
    const auto* block = static_cast<const WCHAR*>(LockResource(LoadResource(module, strings)));
    EXPECT_EQ(block[4], 5) << "string 100 is the fifth in its block, 5 units long";
    EXPECT_EQ(std::basic_string<WCHAR>(block + 5, 5), std::basic_string<WCHAR>(OLESTR("probe")));
}

TEST_F(Resources, MissingOnesSayWhatIsMissing) {
    // The first row asks for a type that exists and a number it lacks; the second takes a number
    // that exists, but under a type the module does not have. The two errors tell a caller which
    // half of the request was wrong.
    static const struct {
        const char* what;
        LPCSTR name;
        LPCSTR type;
        DWORD error;
    } cases[] = {
        {"name", MAKEINTRESOURCEA(103), "REGISTRY", ERROR_RESOURCE_NAME_NOT_FOUND},
        {"type", MAKEINTRESOURCEA(102), "NOPE", ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(FindResourceA(module, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(6)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND)) << "the program carries none";
    EXPECT_EQ(SizeofResource(module, nullptr), 0u);
    EXPECT_EQ(LoadResource(module, nullptr), nullptr);
}

// The probe server registered below HKEY_CLASSES_ROOT, in an initialised apartment.
class InprocServers : public ::testing::Test {
protected:
    // Both class identifiers lead to the same library file, so strangerClass gets as far as the
    // server and is turned down there, not in the registry lookup.
    void SetUp() override {
        events.clear();
        registerServer("{0C6F9A11-5B7E-4D2C-9E3A-7F1B2C3D4E5F}", serverPath());
        registerServer("{0C6F9A12-5B7E-4D2C-9E3A-7F1B2C3D4E5F}", serverPath());
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
    }
    // Balances the CoInitialize of SetUp, so a test that uninitialises by itself must initialise
    // again before it ends. InprocServer32 is deleted before its parent because RegDeleteKey
    // refuses a key that has subkeys.
    void TearDown() override {
        CoUninitialize();
        for (const char* clsid : {"{0C6F9A11-5B7E-4D2C-9E3A-7F1B2C3D4E5F}", "{0C6F9A12-5B7E-4D2C-9E3A-7F1B2C3D4E5F}"}) {
            RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + clsid + "\\InprocServer32").c_str());
            RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + clsid).c_str());
        }
    }
    // The null value name selects the default value of InprocServer32, where COM looks for the
    // server's path; the size counts the NUL. Registering a class a second time replaces its path.
    static void registerServer(const std::string& clsid, const std::string& path) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid + "\\InprocServer32").c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>(path.size() + 1));
        RegCloseKey(key);
    }
    // Checks the HRESULT without ending the test and returns null when no object came back, so a
    // caller that goes on to use the result needs an ASSERT_NE of its own. The caller owns the
    // reference and has to release it.
    static IUnknown* create(const CLSID& clsid, HRESULT expected = S_OK) {
        IUnknown* object = nullptr;
        EXPECT_EQ(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
            expected);
        return object;
    }
};

TEST_F(InprocServers, TheServerIsLoadedOnceAndFreedWhenItSaysItMayGo) {
    IUnknown* first = create(probeClass);
    ASSERT_NE(first, nullptr);
    IUnknown* second = create(probeClass);
    ASSERT_NE(second, nullptr);
    // One attach but two DllGetClassObject calls: the library stays loaded between creations,
    // while the class object is asked for anew each time.
    EXPECT_EQ(events, (Events{"attach " + serverPath(), "DllGetClassObject", "DllGetClassObject"}))
        << "loaded on first use and kept";
    first->Release();
    events.clear();
    CoFreeUnusedLibraries();
    // Only one of the two objects was released, so the server answers S_FALSE and no detach may
    // follow.
    EXPECT_EQ(events, (Events{"DllCanUnloadNow S_FALSE"})) << "an object still lives";
    second->Release();
    events.clear();
    CoFreeUnusedLibraries();
    EXPECT_EQ(events, (Events{"DllCanUnloadNow S_OK", "detach"}));
    events.clear();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(events.empty()) << "a freed server is asked no more";
    IUnknown* again = create(probeClass);
    ASSERT_NE(again, nullptr);
    // Only the first event is compared: what matters is that the attach happens again, ahead of
    // the request for the class object.
    EXPECT_EQ(events.front(), "attach " + serverPath()) << "and loaded anew when needed";
    again->Release();
}

TEST_F(InprocServers, TheLastUninitialiseFreesServersThatMayGo) {
    IUnknown* object = create(probeClass);
    ASSERT_NE(object, nullptr);
    object->Release();
    events.clear();
    // Ends the apartment that SetUp opened. As it is the last one, the server is asked and
    // unloaded without a call to CoFreeUnusedLibraries.
    CoUninitialize();
    EXPECT_EQ(events, (Events{"DllCanUnloadNow S_OK", "detach"}));
    ASSERT_EQ(CoInitialize(nullptr), S_OK);  // for TearDown
}

TEST_F(InprocServers, FailuresOnTheWayToTheServer) {
    // {0C6F9A13-...}: not registered at all
    const CLSID unregistered = {0x0C6F9A13, 0x5B7E, 0x4D2C, {0x9E, 0x3A, 0x7F, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}};
    EXPECT_EQ(create(unregistered, REGDB_E_CLASSNOTREG), nullptr);
    // Here the registry lookup and the load succeed, and the refusal comes from the server's own
    // DllGetClassObject.
    EXPECT_EQ(create(strangerClass, CLASS_E_CLASSNOTAVAILABLE), nullptr) << "the server's answer comes back";

    // Overwrites the path of a class that worked until now, so only the load itself can fail.
    // TearDown removes the key whatever path it holds.
    registerServer("{0C6F9A11-5B7E-4D2C-9E3A-7F1B2C3D4E5F}", "/nonexistent/server.so");
    EXPECT_EQ(create(probeClass, E_ACCESSDENIED), nullptr) << "what the platform answers for a server it cannot load";

    // A pointer that is neither null nor valid, so that the null check below proves the failing
    // call wrote to its output. It must never be dereferenced or released.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(
        CoCreateInstance(probeClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
        REGDB_E_CLASSNOTREG)
        << "an in-process server serves only contexts that include CLSCTX_INPROC_SERVER";
    EXPECT_EQ(object, nullptr);
    CoFreeUnusedLibraries();
}

}  // namespace

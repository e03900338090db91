// Registration's failure paths in the real DLLs under Wine, reached by patching the DLL's own
// imports: the class identifier that cannot be formatted, the extension key that cannot be
// created, its value that cannot be set, and the registry-script service (ATL.DLL ordinal 23)
// failing. Built for win32 only: natively the stand-in's hooks reach the same paths
// (registration_test, fault_sweep_test).
#include <string>

#include <gtest/gtest.h>

#include "frame_server.h"
#include "platform/win.h"
#include "support/iat_patch.h"

namespace {

using frame_test::Deliverable;
using frame_test::LoadedServer;

HRESULT WINAPI failedStringFromClsid(REFCLSID, LPOLESTR* text) {
    *text = nullptr;
    return E_OUTOFMEMORY;
}
LSTATUS WINAPI refusedCreateKey(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, const LPSECURITY_ATTRIBUTES, PHKEY result,
                                LPDWORD) {
    *result = nullptr;
    return ERROR_ACCESS_DENIED;
}
LSTATUS WINAPI refusedSetValue(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD) { return ERROR_ACCESS_DENIED; }
HRESULT WINAPI failedRegistryScript(void*, LPCOLESTR, BOOL, void*, void*) { return E_ACCESSDENIED; }

std::string clsidText(const Deliverable& d) {
    return IsEqualCLSID(*d.clsid, frame_test::CLSID_M3UMetaStorage) ? "{858D305F-91DE-4E5F-BFF8-7901C19A7735}"
                                                                    : "{10330640-5F7D-4605-AB3C-3D5BDE782967}";
}

class Win32Failure : public ::testing::TestWithParam<const Deliverable*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ready());
        clear();
    }
    void TearDown() override { clear(); }

    void clear() {
        server.unregisterServer();
        frame_test::deleteRegistryTree(HKEY_LOCAL_MACHINE, extensionKey);
    }
    bool extensionKeyExists() const { return frame_test::registryKeyExists(HKEY_LOCAL_MACHINE, extensionKey); }
    bool extensionValueExists() const {
        return frame_test::registryValue(HKEY_LOCAL_MACHINE, extensionKey, "Extensions").has_value();
    }
    bool classRegistered() const { return frame_test::registryKeyExists(HKEY_CLASSES_ROOT, classKey); }

    LoadedServer server{*GetParam()};
    const std::string extensionKey = "SOFTWARE\\Brunholt\\NORDALE\\TagInfoObjects\\" + clsidText(*GetParam());
    const std::string classKey = "CLSID\\" + clsidText(*GetParam());
};

// What registration leaves when one routine fails, the DLL's own call of it patched.
TEST_P(Win32Failure, EachRegistrationStepThatFails) {
    const struct {
        const char* what;
        const char* dll;
        const char* name;
        WORD ordinal;
        const void* replacement;
        HRESULT result;
        bool key, value, registered;
    } cases[] = {
        // No text for the class identifier: no key to write, and nothing else is attempted.
        {"StringFromCLSID", "ole32.dll", "StringFromCLSID", 0, reinterpret_cast<const void*>(&failedStringFromClsid),
         E_FAIL, false, false, false},
        {"RegCreateKeyExA", "advapi32.dll", "RegCreateKeyExA", 0, reinterpret_cast<const void*>(&refusedCreateKey),
         E_FAIL, false, false, false},
        // The key is made, its value refused: the key stays without it, no standard registration.
        {"RegSetValueExA", "advapi32.dll", "RegSetValueExA", 0, reinterpret_cast<const void*>(&refusedSetValue), E_FAIL,
         true, false, false},
        // The extension entry is written; the service's failure is the result.
        {"the registry-script service", "ATL.DLL", nullptr, 23, reinterpret_cast<const void*>(&failedRegistryScript),
         E_ACCESSDENIED, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        HRESULT hr;
        {
            const ImportPatch patch = c.name ? ImportPatch(server.module(), c.dll, c.name, c.replacement)
                                             : ImportPatch(server.module(), c.dll, c.ordinal, c.replacement);
            ASSERT_TRUE(patch.applied());
            hr = server.registerServer();
        }
        EXPECT_EQ(hr, c.result);
        EXPECT_EQ(extensionKeyExists(), c.key);
        EXPECT_EQ(extensionValueExists(), c.value);
        EXPECT_EQ(classRegistered(), c.registered);
    }
    // With the imports restored, registration is whole again.
    clear();
    EXPECT_EQ(server.registerServer(), S_OK);
    EXPECT_TRUE(extensionValueExists());
    EXPECT_TRUE(classRegistered());
}

INSTANTIATE_TEST_SUITE_P(Deliverables, Win32Failure, ::testing::ValuesIn(frame_test::kDeliverables),
                         frame_test::deliverableName);

}  // namespace

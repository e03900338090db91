// DllRegisterServer, DllUnregisterServer and the extension registration.
#include "frame/registration.h"

#include <cstring>
#include <utility>

#include "frame/extension_entry.h"
#include "frame/module.h"
#include "platform/module_services.h"
#include "storage/com_error.h"
#include "storage/unique.h"

namespace frame {
namespace {

// The key's path: the host's key, a backslash, then the identifier as StringFromCLSID writes it
// (38 characters in braces), in the ANSI code page, where every one of those characters is one byte.
constexpr int kKeyPathCapacity = sizeof kTagInfoObjectsKey + 64;

// Room for the module's full path, and twice that for it with its quotes doubled.
constexpr DWORD kPathCapacity = 1024;

// The result to report of a sequence of steps: the first failure, or S_OK.
void keepFirstFailure(HRESULT& first, HRESULT hr) noexcept {
    if (SUCCEEDED(first) && FAILED(hr)) first = hr;
}

// Removes the type library's registration (version, locale 0, 32-bit Windows), if there is one.
// UnRegisterTypeLib refuses a library that is not registered (E_INVALIDARG under Wine 8), so it is
// only asked once the library is found registered.
HRESULT unregisterTypeLibrary() noexcept {
    const ServerRegistration& registration = serverRegistration;
    BSTR found = nullptr;
    const HRESULT hr = QueryPathOfRegTypeLib(*registration.typeLibrary, registration.typeLibraryMajor,
                                             registration.typeLibraryMinor, 0, &found);
    UniqueBstr path(found);
    if (hr == TYPE_E_LIBNOTREGISTERED) return S_OK;  // nothing registered: nothing to remove
    if (FAILED(hr)) return hr;
    return UnRegisterTypeLib(*registration.typeLibrary, registration.typeLibraryMajor, registration.typeLibraryMinor,
                             0, SYS_WIN32);
}

}  // namespace

HRESULT registerExtensions(CLSID clsid, SharedString extensions) noexcept {
    char path[kKeyPathCapacity];
    const std::size_t prefix = sizeof kTagInfoObjectsKey;
    std::memcpy(path, kTagInfoObjectsKey, prefix - 1);
    path[prefix - 1] = '\\';
    // Without the identifier's text there is no key to write: a failure, so that registration
    // never reports success while the host cannot find the class.
    LPOLESTR text = nullptr;
    if (FAILED(StringFromCLSID(clsid, &text))) return E_FAIL;
    const int converted = WideCharToMultiByte(CP_ACP, 0, text, -1, path + prefix,
                                              static_cast<int>(sizeof path - prefix), nullptr, nullptr);
    CoTaskMemFree(text);
    if (converted == 0) return E_FAIL;

    UniqueRegKey key;
    // An existing key is opened and its value replaced.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr) !=
        ERROR_SUCCESS)
        return E_FAIL;
    try {
        const char* data = extensions.narrow();
        if (!data) return E_FAIL;
        const DWORD bytes = static_cast<DWORD>(lstrlenA(data)) + 1;  // with its NUL
        return RegSetValueExA(key.get(), kExtensionsValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), bytes) ==
                       ERROR_SUCCESS
                   ? S_OK
                   : E_FAIL;
    } catch (const ComError&) {
        return E_FAIL;  // the narrow form could not be made: nothing is written
    }
}

// The object map's registry routine: the class's registry script, applied (TRUE) or removed.
//
// The script's %MODULE% is given here, as the module's full path with every ' doubled. The service
// puts it into the script's text, inside quotes, where a lone ' ends the quoted text: its own
// %MODULE% (the bare path) turned a folder named "it's" into a cut InprocServer32 path and stray
// keys, reported as success. A caller's replacement is taken before the service's own.
HRESULT WINAPI updateRegistry(BOOL doRegister) noexcept {
    OLECHAR path[kPathCapacity];
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameW(moduleRecord().instance, path, kPathCapacity);
    if (length == 0 || length >= kPathCapacity) {
        const DWORD error = GetLastError();
        return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
    }
    OLECHAR quoted[2 * kPathCapacity];
    OLECHAR* end = quoted;
    for (const OLECHAR* c = path; *c; ++c) {
        if (*c == OLECHAR('\'')) *end++ = OLECHAR('\'');
        *end++ = *c;
    }
    *end = 0;
    static const OLECHAR kModule[] = OLESTR("MODULE");
    RegistryReplacement replacements[] = {{kModule, quoted}, {nullptr, nullptr}};
    return ModuleUpdateRegistryFromResource(&moduleRecord(), MAKEINTRESOURCEW(serverRegistration.registryScript),
                                            doRegister, replacements, nullptr);
}

}  // namespace frame

// The extension entry first: without it the host never asks for the class, so the standard
// registration is only attempted once it is written.
STDAPI DllRegisterServer() {
    try {
        SharedString extensions = SharedString::fromNarrow(frame::serverRegistration.extensions);
        if (frame::registerExtensions(*frame::serverRegistration.clsid, std::move(extensions)) != S_OK) return E_FAIL;
    } catch (const ComError& error) {
        return error.hr();  // the holder could not be made
    }
    return ModuleRegisterServer(&frame::moduleRecord(), TRUE, nullptr);
}

// The frame's own server unregistration, on both targets (ATL.DLL's removes nothing under Wine 8):
// every class's registry script removed, then the type library's registration. Every step is
// taken; the first failure is the result. A type library that is not registered (any more) is not
// a failure: unregistering twice succeeds twice, as a user of a registration tool expects. The
// extension entry stays.
STDAPI DllUnregisterServer() {
    HRESULT result = S_OK;
    for (ObjectMapEntry* entry = frame::objectMap; entry->clsid; ++entry)
        frame::keepFirstFailure(result, entry->updateRegistry(FALSE));
    frame::keepFirstFailure(result, frame::unregisterTypeLibrary());
    return result;
}

// DllRegisterServer, DllUnregisterServer and the extension registration.
#include "frame/registration.h"

#include <cstring>
#include <utility>

#include "frame/extension_entry.h"
#include "frame/module.h"
#include "platform/com_error.h"
#include "platform/module_services.h"
#include "platform/registry_value.h"
#include "platform/unique.h"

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

// A registry key's name is at most 255 characters.
constexpr DWORD kKeyNameCapacity = 256;

// A key path below HKEY_CLASSES_ROOT, in UTF-16 as the wide registry routines take it: made of
// pieces, cut short (and so naming no key) should they not fit.
class ClassesPath {
public:
    ClassesPath& operator<<(const OLECHAR* piece) noexcept {
        while (*piece && length_ + 1 < kCapacity) text_[length_++] = *piece++;
        text_[length_] = 0;
        if (*piece) fits_ = false;
        return *this;
    }
    // The identifier in braces, as StringFromCLSID writes it.
    ClassesPath& operator<<(REFGUID id) noexcept {
        UniqueCoTaskMemString text;
        if (FAILED(StringFromCLSID(id, text.put()))) {
            fits_ = false;
            return *this;
        }
        return *this << text.get();
    }
    // A version number in hexadecimal, as the type-library registration writes it.
    ClassesPath& hex(WORD value) noexcept {
        static const char kDigits[] = "0123456789abcdef";
        OLECHAR text[5];
        OLECHAR* start = text + 4;
        *start = 0;
        do {
            *--start = static_cast<OLECHAR>(kDigits[value & 0xF]);
            value = static_cast<WORD>(value >> 4);
        } while (value);
        return *this << start;
    }
    bool fits() const noexcept { return fits_; }
    const OLECHAR* get() const noexcept { return text_; }

private:
    static constexpr std::size_t kCapacity = 512;
    OLECHAR text_[kCapacity] = {};
    std::size_t length_ = 0;
    bool fits_ = true;
};

// Deletes parent\name with every key and value below it. By the wide routines, so that every name
// found is a name that can be opened. ERROR_FILE_NOT_FOUND when it is not there, or when a key
// found in it vanishes meanwhile: the walk stops rather than meet that name again.
LSTATUS deleteKeyTree(HKEY parent, const OLECHAR* name) noexcept {
    UniqueRegKey key;
    if (LSTATUS status = RegOpenKeyExW(parent, name, 0, KEY_ENUMERATE_SUB_KEYS, key.put())) return status;
    // Always the first subkey: each one deleted makes the next the first.
    for (;;) {
        OLECHAR child[kKeyNameCapacity];
        DWORD length = kKeyNameCapacity;
        const LSTATUS status = RegEnumKeyExW(key.get(), 0, child, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) return status;
        if (LSTATUS deleted = deleteKeyTree(key.get(), child)) return deleted;
    }
    key.reset();
    return RegDeleteKeyW(parent, name);
}

// The same, where a key that is not there is nothing to remove.
LSTATUS removeKeyTree(const OLECHAR* path) noexcept {
    const LSTATUS status = deleteKeyTree(HKEY_CLASSES_ROOT, path);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

// Deletes HKEY_CLASSES_ROOT\path if it holds no subkey; a key that is not there is no failure.
LSTATUS deleteKeyIfEmpty(const OLECHAR* path) noexcept {
    UniqueRegKey key;
    LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_ENUMERATE_SUB_KEYS, key.put());
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    OLECHAR child[kKeyNameCapacity];
    DWORD length = kKeyNameCapacity;
    status = RegEnumKeyExW(key.get(), 0, child, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_SUCCESS) return ERROR_SUCCESS;  // holds a subkey: stays
    if (status != ERROR_NO_MORE_ITEMS) return status;
    key.reset();
    status = RegDeleteKeyW(HKEY_CLASSES_ROOT, path);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

// This build's own registration in a shared HKCR\TypeLib: the library's system kind and the key
// the type-library registration names after it.
#ifdef _WIN64
constexpr SYSKIND kTypeLibrarySystem = SYS_WIN64;
constexpr const OLECHAR* kTypeLibrarySystemKey = OLESTR("win64");
#else
constexpr SYSKIND kTypeLibrarySystem = SYS_WIN32;
constexpr const OLECHAR* kTypeLibrarySystemKey = OLESTR("win32");
#endif

// The registry view of the other bitness: on 64-bit Windows the 32- and 64-bit registrations of a
// class each have their own HKCR\CLSID, and share the ProgID keys and HKCR\TypeLib. None (0) for
// a 32-bit process on 32-bit Windows, and for the stand-in, which keeps one view.
REGSAM otherView() noexcept {
#if defined(_WIN64)
    return KEY_WOW64_32KEY;
#elif defined(_WIN32)
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? KEY_WOW64_64KEY : 0;
#else
    return 0;
#endif
}

ClassesPath classKeyPath() noexcept {
    ClassesPath classKey;
    classKey << OLESTR("CLSID\\") << *serverRegistration.clsid;
    return classKey;
}

// Whether the other bitness's view still registers the class: its server then still needs the
// shared ProgID keys.
bool otherViewRegistersTheClass() noexcept {
    const REGSAM view = otherView();
    if (!view) return false;
    const ClassesPath classKey = classKeyPath();
    UniqueRegKey key;
    return classKey.fits() &&
           RegOpenKeyExW(HKEY_CLASSES_ROOT, classKey.get(), 0, KEY_QUERY_VALUE | view, key.put()) == ERROR_SUCCESS;
}

// This view's class key, and the two ProgID keys unless the other view's server still needs them,
// each with everything below it. The registry script's removal leaves a key that holds a subkey the
// script does not name (under Wine 8 also a ForceRemove key), and other programs add such subkeys
// ("Implemented Categories", for one): a class key left so names a class without a server.
HRESULT removeClassKeys(bool keepProgIds) noexcept {
    const ServerRegistration& registration = serverRegistration;
    const ClassesPath classKey = classKeyPath();
    if (!classKey.fits()) return E_FAIL;
    HRESULT result = hresultFromLStatus(removeKeyTree(classKey.get()));
    if (keepProgIds) return result;
    for (const OLECHAR* key : {registration.progId, registration.versionIndependentProgId})
        keepFirstFailure(result, hresultFromLStatus(removeKeyTree(key)));
    return result;
}

// The type library's keys, TypeLib\{LIBID}\<major>.<minor>, and below it this build's own
// registration, <locale 0>\<system>.
struct TypeLibraryKeys {
    ClassesPath library, version, locale, own;
    bool fit() const noexcept { return library.fits() && version.fits() && locale.fits() && own.fits(); }
};

TypeLibraryKeys typeLibraryKeys() noexcept {
    const ServerRegistration& registration = serverRegistration;
    TypeLibraryKeys keys;
    keys.library << OLESTR("TypeLib\\") << *registration.typeLibrary;
    keys.version << keys.library.get() << OLESTR("\\");
    keys.version.hex(registration.typeLibraryMajor) << OLESTR(".");
    keys.version.hex(registration.typeLibraryMinor);
    keys.locale << keys.version.get() << OLESTR("\\0");
    keys.own << keys.locale.get() << OLESTR("\\") << kTypeLibrarySystemKey;
    return keys;
}

bool keyExists(const OLECHAR* path) noexcept {
    UniqueRegKey key;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS;
}

// A locale's key is named by the locale's number in hexadecimal.
bool namesALocale(const OLECHAR* name, DWORD length) noexcept {
    if (length == 0) return false;
    for (DWORD i = 0; i < length; ++i) {
        const OLECHAR c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Whether the version key holds a registration for some locale (a subkey named by a hexadecimal
// number), its own FLAGS and HELPDIR aside.
bool versionHoldsALocale(const OLECHAR* version) noexcept {
    UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, version, 0, KEY_ENUMERATE_SUB_KEYS, key.put()) != ERROR_SUCCESS) return false;
    for (DWORD index = 0;; ++index) {
        OLECHAR child[kKeyNameCapacity];
        DWORD length = kKeyNameCapacity;
        if (RegEnumKeyExW(key.get(), index, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return false;
        if (namesALocale(child, length)) return true;
    }
}

// Removes this build's own registration below the version key by hand, as the platform's
// unregistration does: the system's key, the locale's once empty, and the version's own entries,
// the version and the library once no locale is registered there any more. What another
// bitness, locale or version registered stays.
HRESULT removeOwnTypeLibraryKeys(const TypeLibraryKeys& keys) noexcept {
    if (LSTATUS status = removeKeyTree(keys.own.get())) return hresultFromLStatus(status);
    if (LSTATUS status = deleteKeyIfEmpty(keys.locale.get())) return hresultFromLStatus(status);
    if (versionHoldsALocale(keys.version.get())) return S_OK;
    for (const OLECHAR* entry : {OLESTR("FLAGS"), OLESTR("HELPDIR")}) {
        ClassesPath path;
        path << keys.version.get() << OLESTR("\\") << entry;
        if (!path.fits()) return E_FAIL;
        if (LSTATUS status = deleteKeyIfEmpty(path.get())) return hresultFromLStatus(status);
    }
    if (LSTATUS status = deleteKeyIfEmpty(keys.version.get())) return hresultFromLStatus(status);
    return hresultFromLStatus(deleteKeyIfEmpty(keys.library.get()));
}

// Removes this build's type-library registration (version, locale 0, its own system), if there is
// one; the other bitness's registration of the same library, in the shared HKCR\TypeLib, stays.
// UnRegisterTypeLib refuses a library that is not registered (E_INVALIDARG under Wine 8), so it is
// only asked once this build's key is found. It loads the registered file, and so fails once that
// file has gone (moved with its folder: TYPE_E_INVALIDSTATE under Wine 8), leaving the
// registration behind; the frame then removes its keys itself, so that unregistering from the new
// place cleans up. If that fails too, the platform's failure is the result.
HRESULT unregisterTypeLibrary() noexcept {
    const ServerRegistration& registration = serverRegistration;
    const TypeLibraryKeys keys = typeLibraryKeys();
    if (!keys.fit()) return E_FAIL;
    if (!keyExists(keys.own.get())) return S_OK;  // nothing of ours registered: nothing to remove
    const HRESULT hr = UnRegisterTypeLib(*registration.typeLibrary, registration.typeLibraryMajor,
                                         registration.typeLibraryMinor, 0, kTypeLibrarySystem);
    if (SUCCEEDED(hr)) return hr;
    return SUCCEEDED(removeOwnTypeLibraryKeys(keys)) ? S_OK : hr;
}

}  // namespace

HRESULT registerExtensions(CLSID clsid, SharedString extensions) noexcept {
    char path[kKeyPathCapacity];
    const std::size_t prefix = sizeof kTagInfoObjectsKey;
    std::memcpy(path, kTagInfoObjectsKey, prefix - 1);
    path[prefix - 1] = '\\';
    // Without the identifier's text there is no key to write: a failure, so that registration
    // never reports success while the host cannot find the class.
    UniqueCoTaskMemString text;
    if (FAILED(StringFromCLSID(clsid, text.put()))) return E_FAIL;
    if (WideCharToMultiByte(CP_ACP, 0, text.get(), -1, path + prefix, static_cast<int>(sizeof path - prefix), nullptr,
                            nullptr) == 0)
        return E_FAIL;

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
//
// The script's removal takes the ProgID keys with the class key. While the other bitness's view
// still registers the class, its server needs those shared keys: the script is then left alone,
// and unregistration removes this view's class key only (removeClassKeys).
HRESULT WINAPI updateRegistry(BOOL doRegister) noexcept {
    if (!doRegister && otherViewRegistersTheClass()) return S_OK;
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
// every class's registry script removed, then what the script's removal leaves of the class key
// and the ProgID keys, then the type library's registration. Every step is taken; the first failure
// is the result. A type library that is not registered (any more) is not a failure: unregistering
// twice succeeds twice, as a user of a registration tool expects. The extension entry stays.
//
// On 64-bit Windows the other bitness's server may be registered beside this one. Its ProgIDs are
// the same keys as ours, so they stay while its view still registers the class, and go with the
// last of the two; of the type library only this build's own registration goes.
STDAPI DllUnregisterServer() {
    HRESULT result = S_OK;
    for (ObjectMapEntry* entry = frame::objectMap; entry->clsid; ++entry)
        frame::keepFirstFailure(result, entry->updateRegistry(FALSE));
    frame::keepFirstFailure(result, frame::removeClassKeys(frame::otherViewRegistersTheClass()));
    frame::keepFirstFailure(result, frame::unregisterTypeLibrary());
    return result;
}

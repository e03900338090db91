// An in-process server loaded the way a COM runtime loads it: LoadLibraryA by path, the exports
// by GetProcAddress, FreeLibrary at the end. Each LoadedServer that loads a server no one else
// holds gets a fresh module (process attach), and its end is that module's process detach.
// Also: a playlist that each reader loads, and the registry as a client reads it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/records.h"
#include "platform/win.h"
#include "storage/interfaces.h"

namespace frame_test {

// The classes as a host knows them.
inline constexpr CLSID CLSID_M3UMetaStorage = {
    0x858D305F, 0x91DE, 0x4E5F, {0xBF, 0xF8, 0x79, 0x01, 0xC1, 0x9A, 0x77, 0x35}};
inline constexpr CLSID CLSID_PLSMetaStorage = {
    0x10330640, 0x5F7D, 0x4605, {0xAB, 0x3C, 0x3D, 0x5B, 0xDE, 0x78, 0x29, 0x67}};
// A class neither deliverable serves.
inline constexpr CLSID CLSID_Elsewhere = {0x00000000, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}};

struct Deliverable {
    const char* name;
    const char* path;
    const CLSID* clsid;
};

inline const Deliverable kTalvik{"TALVIK", FRAME_TEST_TALVIK_PATH, &CLSID_M3UMetaStorage};
inline const Deliverable kTalmora{"talmora", FRAME_TEST_TALMORA_PATH, &CLSID_PLSMetaStorage};
// Every behaviour of the frame holds for both deliverables alike.
inline const Deliverable* const kDeliverables[] = {
    &kTalvik,
    &kTalmora,
};

// Names a parameterised test case by its deliverable.
inline std::string deliverableName(const ::testing::TestParamInfo<const Deliverable*>& info) {
    return info.param->name;
}
// And prints it by name where a case's parameter is shown, rather than as an address.
inline void PrintTo(const Deliverable* deliverable, std::ostream* out) { *out << deliverable->name; }

class LoadedServer {
public:
    explicit LoadedServer(const Deliverable& deliverable) : deliverable_(deliverable) { load(); }
    LoadedServer(const LoadedServer&) = delete;
    LoadedServer& operator=(const LoadedServer&) = delete;
    ~LoadedServer() { unload(); }

    // Whether the library loaded and has both exports; a test asserts this first.
    bool ready() const noexcept { return module_ && canUnloadNow_ && getClassObject_; }
    const CLSID& clsid() const noexcept { return *deliverable_.clsid; }

    HRESULT canUnloadNow() const { return canUnloadNow_(); }
    HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** out) const { return getClassObject_(clsid, iid, out); }

    // The class factory, with the caller's reference; null if the request fails.
    IClassFactory* factory() const {
        void* out = nullptr;
        return SUCCEEDED(getClassObject(clsid(), IID_IClassFactory, &out)) ? static_cast<IClassFactory*>(out) : nullptr;
    }

    HMODULE module() const noexcept { return module_; }
    // The library's full path, as the platform names the loaded module.
    std::string fileName() const {
        char name[MAX_PATH + 1] = "";
        const DWORD length = GetModuleFileNameA(module_, name, MAX_PATH + 1);
        return std::string(name, length <= MAX_PATH ? length : 0);
    }

    HRESULT registerServer() const { return exportNamed<Entry>("DllRegisterServer")(); }
    HRESULT unregisterServer() const { return exportNamed<Entry>("DllUnregisterServer")(); }

    template <class Function>
    Function exportNamed(const char* name) const {
        // By way of void(*)(): the one function type that converts to any other unannounced.
        return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
    }

    // Process detach, now.
    void unload() {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
        canUnloadNow_ = nullptr;
        getClassObject_ = nullptr;
    }
    // Loads the library again after unload().
    void load() {
        unload();
        module_ = LoadLibraryA(deliverable_.path);
        if (!module_) return;
        canUnloadNow_ = exportNamed<CanUnloadNow>("DllCanUnloadNow");
        getClassObject_ = exportNamed<GetClassObject>("DllGetClassObject");
    }

    // The module lock count as a client can read it: DllCanUnloadNow tells whether it is zero and
    // LockServer moves it by one. Walks it to zero and back, counting the steps; the factory's
    // own hold is part of what it reads.
    LONG lockCount(IClassFactory& factory) const {
        constexpr LONG kFarthest = 64;
        for (BOOL down : {TRUE, FALSE}) {
            LONG steps = 0;
            while (canUnloadNow() != S_OK && steps < kFarthest) {
                factory.LockServer(down ? FALSE : TRUE);
                ++steps;
            }
            const bool found = canUnloadNow() == S_OK;
            for (LONG back = 0; back < steps; ++back) factory.LockServer(down ? TRUE : FALSE);
            if (found) return down ? steps : -steps;
        }
        ADD_FAILURE() << "module lock count beyond " << kFarthest;
        return 0;
    }

private:
    using Entry = HRESULT(WINAPI*)();
    using CanUnloadNow = HRESULT(WINAPI*)();
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

    const Deliverable& deliverable_;
    HMODULE module_ = nullptr;
    CanUnloadNow canUnloadNow_ = nullptr;
    GetClassObject getClassObject_ = nullptr;
};

// An outer object that aggregates a storage object. It lives on the test's stack, holds the
// aggregated object's own IUnknown, answers IID_IUnknown itself, and either passes the storage
// interfaces on to the aggregated object (as an aggregate does) or refuses them.
class RecordingOuter final : public IUnknown {
public:
    enum class Storage { PassOn, Refuse };
    explicit RecordingOuter(Storage storage) : storage_(storage) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
        ++queries;
        if (!out) return nullOutAnswer;
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (storage_ == Storage::PassOn && inner) return inner->QueryInterface(iid, out);
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override {
        ++addRefs;
        return ++count;
    }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        ++releases;
        return --count;
    }

    IUnknown* inner = nullptr;
    HRESULT nullOutAnswer = E_POINTER;  // what a query with a null out-pointer gets
    LONG count = 1;                     // the test's own reference
    unsigned queries = 0;
    unsigned addRefs = 0;
    unsigned releases = 0;

private:
    Storage storage_;
};

// A playlist of two entries in a deliverable's format, and what its reader hands the host for it.
struct Playlist {
    const char* fileName;
    std::string bytes;
    host::Entries expected;
};

inline Playlist playlistFor(const Deliverable& deliverable) {
    if (IsEqualCLSID(*deliverable.clsid, CLSID_M3UMetaStorage))
        return {"list.m3u", "#EXTM3U\nfirst.mp3\n#comment\nsecond.mp3\n", {{0, "first.mp3"}, {1, "second.mp3"}}};
    return {"list.pls",
            "[playlist]\nNumberOfEntries=2\nFile1=first.mp3\nFile2=second.mp3\n",
            {{host::Key::ofBstr("first.mp3"), "first.mp3"}, {host::Key::ofBstr("second.mp3"), "second.mp3"}}};
}

// ---- the registry as a client reads it, through the narrow routines ----

struct RegistryValue {
    DWORD type;
    std::string data;  // the bytes as read; a string's with its NUL

    static RegistryValue text(const std::string& value) {
        return {REG_SZ, std::string(value.c_str(), value.size() + 1)};
    }
    friend bool operator==(const RegistryValue& a, const RegistryValue& b) {
        return a.type == b.type && a.data == b.data;
    }
    friend std::ostream& operator<<(std::ostream& out, const RegistryValue& v) {
        out << "type " << v.type << ", " << v.data.size() << " bytes \"";
        for (char c : v.data) out << (c ? std::string(1, c) : std::string("\\0"));
        return out << '"';
    }
};

// A key's values by name ("" for the default value).
using RegistryValues = std::map<std::string, RegistryValue>;
// Every key below and including one: its path relative to that key ("" for the key itself).
using RegistryTree = std::map<std::string, RegistryValues>;

inline bool registryKeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

inline std::vector<std::string> registrySubkeys(HKEY key) {
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return names;
        names.emplace_back(name, length);
    }
}

// The tree below root\path; nothing when the key is missing.
inline std::optional<RegistryTree> registryTree(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    RegistryTree tree;
    RegistryValues& values = tree[""];
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD nameLength = sizeof name;
        BYTE data[2048];
        DWORD bytes = sizeof data;
        DWORD type = REG_NONE;
        if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &bytes) != ERROR_SUCCESS) break;
        values[std::string(name, nameLength)] = {type, std::string(reinterpret_cast<const char*>(data), bytes)};
    }
    const std::vector<std::string> children = registrySubkeys(key);
    RegCloseKey(key);
    for (const std::string& child : children) {
        if (std::optional<RegistryTree> below = registryTree(root, path + "\\" + child))
            for (auto& [relative, childValues] : *below)
                tree[relative.empty() ? child : child + "\\" + relative] = childValues;
    }
    return tree;
}

// The value, or nothing when the key or the value is missing.
inline std::optional<RegistryValue> registryValue(HKEY root, const std::string& path, const std::string& name = "") {
    const std::optional<RegistryTree> tree = registryTree(root, path);
    if (!tree) return std::nullopt;
    const RegistryValues& values = tree->at("");
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<RegistryValue>(it->second);
}

// Removes root\path with everything below it, if it is there.
inline void deleteRegistryTree(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    const std::vector<std::string> children = registrySubkeys(key);
    RegCloseKey(key);
    for (const std::string& child : children) deleteRegistryTree(root, path + "\\" + child);
    RegDeleteKeyA(root, path.c_str());
}

#ifdef _WIN32
// Whether a block of the process heap is still allocated: how a test sees that an object of the
// server was freed without calling into it.
inline bool heapBlockAllocated(const void* block) { return HeapValidate(GetProcessHeap(), 0, block) != FALSE; }
#endif

}  // namespace frame_test

// Libraries: LoadLibraryA over dlopen, with process attach and detach delivered to an exported
// DllMain on the first load and the last free, and the file names of loaded libraries.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "internal.h"

namespace {

using DllMainEntry = BOOL (*)(HINSTANCE, DWORD, LPVOID);

struct Module {
    std::string path;  // absolute
    int references = 0;
};

struct State {
    std::recursive_mutex mutex;  // the loader's lock: DllMain may load libraries in turn
    std::unordered_map<void*, Module> modules;
};
State& state() {
    static State* s = new State;
    return *s;
}

HMODULE asModule(void* handle) { return reinterpret_cast<HMODULE>(handle); }
void* asHandle(HMODULE module) { return reinterpret_cast<void*>(module); }

link_map* linkMapOf(void* handle) {
    link_map* map = nullptr;
    return dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 ? map : nullptr;
}

// A symbol the library itself exports, not one found among the libraries it depends on.
void* ownSymbol(void* handle, const char* name) {
    void* symbol = dlsym(handle, name);
    if (!symbol) return nullptr;
    Dl_info info;
    link_map* owner = nullptr;
    if (!dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP)) return nullptr;
    return owner == linkMapOf(handle) ? symbol : nullptr;
}

std::string absolutePath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string executablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

bool modulePath(HMODULE module, std::string& path) {
    if (!module) return path = executablePath(), !path.empty();
    State& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    auto it = s.modules.find(asHandle(module));
    if (it == s.modules.end()) return false;
    path = it->second.path;
    return true;
}

void callDllMain(void* handle, DWORD reason) {
    if (auto entry = reinterpret_cast<DllMainEntry>(ownSymbol(handle, "DllMain")))
        entry(asModule(handle), reason, nullptr);
}

// Copies a file name as the platform does: truncated and terminated when the buffer is short,
// which answers the buffer's size and ERROR_INSUFFICIENT_BUFFER.
template <class Char>
DWORD copyName(const std::basic_string<Char>& name, Char* out, DWORD size) {
    if (!out || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (name.size() >= size) {
        std::memcpy(out, name.data(), (size - 1) * sizeof(Char));
        out[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(Char));
    return static_cast<DWORD>(name.size());
}

// Runs a routine's body; when it runs out of memory the routine fails as the platform's do, with
// failure and ERROR_NOT_ENOUGH_MEMORY. No C++ exception leaves a platform routine.
template <class Result, class Body>
Result withinMemory(Result failure, Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return failure;
    }
}

// The table's entry for a library just opened, with a reference counted; null, with the library
// closed again, when there is no memory for it. The first load names the entry's path.
Module* countedEntry(State& s, void* handle, const char* fileName) noexcept {
    try {
        Module& module = s.modules[handle];
        if (module.references == 0) {
            link_map* map = linkMapOf(handle);
            module.path = absolutePath(map && map->l_name && *map->l_name ? map->l_name : fileName);
        }
        ++module.references;
        return &module;
    } catch (const std::bad_alloc&) {
        auto it = s.modules.find(handle);
        if (it != s.modules.end() && it->second.references == 0) s.modules.erase(it);
        dlclose(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

}  // namespace

namespace standin {
HMODULE loadLibrary(const std::string& path) noexcept { return LoadLibraryA(path.c_str()); }
void freeLibrary(HMODULE module) noexcept { FreeLibrary(module); }
FARPROC procAddress(HMODULE module, const char* name) noexcept { return GetProcAddress(module, name); }

bool moduleResources(HMODULE module, const BYTE*& data, std::size_t& size) noexcept {
    void* handle = asHandle(module);
    if (!module) {
        static void* program = dlopen(nullptr, RTLD_NOW);
        handle = program;
    } else {
        State& s = state();
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        if (!s.modules.count(handle)) return false;
    }
    const void* bytes = ownSymbol(handle, "standin_resources");
    const void* length = ownSymbol(handle, "standin_resources_size");
    if (!bytes || !length) return false;
    data = static_cast<const BYTE*>(bytes);
    size = *static_cast<const unsigned int*>(length);
    return true;
}
}  // namespace standin

extern "C" {

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    State& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    Module* module = countedEntry(s, handle, fileName);
    if (!module) return nullptr;
    if (module->references > 1) return asModule(handle);
    // First load: process attach. A library that refuses it is detached and unloaded again.
    auto entry = reinterpret_cast<DllMainEntry>(ownSymbol(handle, "DllMain"));
    if (entry && !entry(asModule(handle), DLL_PROCESS_ATTACH, nullptr)) {
        entry(asModule(handle), DLL_PROCESS_DETACH, nullptr);
        s.modules.erase(handle);
        dlclose(handle);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    return asModule(handle);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    State& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    auto it = s.modules.find(asHandle(module));
    if (it == s.modules.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Every LoadLibraryA took a reference of the dynamic loader's too; this gives one back.
    if (--it->second.references == 0) {
        callDllMain(asHandle(module), DLL_PROCESS_DETACH);
        s.modules.erase(it);
    }
    dlclose(asHandle(module));
    return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    if (!module || !name || IS_INTRESOURCE(name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    {
        State& s = state();
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        if (!s.modules.count(asHandle(module))) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
    }
    void* symbol = ownSymbol(asHandle(module), name);
    if (!symbol) SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE) { return TRUE; }  // thread notifications never come

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    return withinMemory(DWORD{0}, [&]() -> DWORD {
        std::string path;
        if (!modulePath(module, path)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        // File names are UTF-8 here; narrow text is in the ANSI code page.
        if (standin::activeCodePage() != CP_UTF8) path = standin::narrow(standin::fromUtf8(path), CP_ACP);
        return copyName(path, fileName, size);
    });
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    return withinMemory(DWORD{0}, [&]() -> DWORD {
        std::string path;
        if (!modulePath(module, path)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        return copyName(standin::fromUtf8(path), fileName, size);
    });
}

}  // extern "C"

// Faults for the real DLLs under Windows: the module's imports of the platform routines that can
// fail are pointed at wrappers that fail the nth call of a kind (a countdown, as the stand-in's
// hooks have), and call the real routine otherwise. Only the patched module's own calls count.
#pragma once

#ifdef _WIN32
#include <memory>
#include <vector>

#include "platform/win.h"
#include "support/iat_patch.h"

namespace import_faults {

// Counts the calls of one kind and picks the one to fail. A count of 0 means disarmed.
class Countdown {
public:
    void arm(unsigned nth) noexcept {
        left_ = nth;
        // Disarming keeps the last answer, so reached() can still be asked after reset(); only
        // arming for a new fault clears it.
        if (nth != 0) reached_ = false;
    }
    bool fires() noexcept {
        // After arm(3) the count goes 2, 1, 0 and the third call fires. Later calls stop at the
        // first test, so a fault fires once and the unsigned count never wraps below zero.
        if (left_ == 0 || --left_ != 0) return false;
        reached_ = true;
        return true;
    }
    bool reached() const noexcept { return reached_; }

private:
    unsigned left_ = 0;
    bool reached_ = false;
};

// One countdown serves all the allocating wrappers: a HeapAlloc followed by a SysAllocString are
// calls 1 and 2. Being inline variables, the countdowns are the same objects in every source file
// that includes this header.
inline Countdown allocations;     // HeapAlloc, SysAllocString*
inline Countdown conversions;     // MultiByteToWideChar, WideCharToMultiByte
inline Countdown variantClears;   // VariantClear
inline Countdown registryWrites;  // RegCreateKeyExA, RegSetValueExA

// The routine itself, found in its DLL: the caller's own import may be patched.
template <class Function>
Function real(const char* dll, const char* name) {
    // GetModuleHandleA does not load anything, so the DLL must already be in the process. The step
    // through void (*)() is the generic function type for casts between unlike signatures.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA(dll), name)));
}

// The signature and calling convention must match the real routine exactly, because the module
// calls this through its import slot. The real address is looked up on the first call and kept.
inline LPVOID WINAPI heapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    static const auto call = real<decltype(&HeapAlloc)>("kernel32.dll", "HeapAlloc");
    return allocations.fires() ? nullptr : call(heap, flags, bytes);
}
inline BSTR WINAPI sysAllocString(const OLECHAR* s) {
    static const auto call = real<decltype(&SysAllocString)>("oleaut32.dll", "SysAllocString");
    // A call with null text counts as well, though the real routine would also return null for it.
    return allocations.fires() ? nullptr : call(s);
}
inline BSTR WINAPI sysAllocStringLen(const OLECHAR* s, UINT length) {
    static const auto call = real<decltype(&SysAllocStringLen)>("oleaut32.dll", "SysAllocStringLen");
    return allocations.fires() ? nullptr : call(s, length);
}
inline BSTR WINAPI sysAllocStringByteLen(LPCSTR s, UINT bytes) {
    static const auto call = real<decltype(&SysAllocStringByteLen)>("oleaut32.dll", "SysAllocStringByteLen");
    return allocations.fires() ? nullptr : call(s, bytes);
}
// A call that only asks for the needed length counts like any other, so measuring and then
// converting makes two places to fail.
inline int WINAPI multiByteToWideChar(UINT page, DWORD flags, LPCCH in, int inLength, LPWSTR out, int outLength) {
    static const auto call = real<decltype(&MultiByteToWideChar)>("kernel32.dll", "MultiByteToWideChar");
    if (!conversions.fires()) return call(page, flags, in, inLength, out, outLength);
    // The real routine reports failure as 0 plus the last error, and callers build their HRESULT
    // from that error, so both are supplied.
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
}
inline int WINAPI wideCharToMultiByte(UINT page, DWORD flags, LPCWCH in, int inLength, LPSTR out, int outLength,
                                      LPCCH defaultChar, LPBOOL usedDefault) {
    static const auto call = real<decltype(&WideCharToMultiByte)>("kernel32.dll", "WideCharToMultiByte");
    if (!conversions.fires()) return call(page, flags, in, inLength, out, outLength, defaultChar, usedDefault);
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
}
inline HRESULT WINAPI variantClear(VARIANTARG* v) {
    static const auto call = real<decltype(&VariantClear)>("oleaut32.dll", "VariantClear");
    // On a fault the variant is left untouched: whatever it holds has not been released.
    return variantClears.fires() ? DISP_E_BADVARTYPE : call(v);
}
inline LSTATUS WINAPI regCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR cls, DWORD options, REGSAM access,
                                      const LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
    static const auto call = real<decltype(&RegCreateKeyExA)>("advapi32.dll", "RegCreateKeyExA");
    // Registry routines return their error directly, so the last error is not set. On a fault the
    // result handle is not written either. As an HRESULT this code is E_ACCESSDENIED, the value
    // the registry write sweep expects.
    return registryWrites.fires() ? ERROR_ACCESS_DENIED
                                  : call(key, subKey, reserved, cls, options, access, security, result, disposition);
}
inline LSTATUS WINAPI regSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes) {
    static const auto call = real<decltype(&RegSetValueExA)>("advapi32.dll", "RegSetValueExA");
    // Shares its countdown with regCreateKeyExA: creating a key and then setting a value in it are
    // writes 1 and 2.
    return registryWrites.fires() ? ERROR_ACCESS_DENIED : call(key, name, reserved, type, data, bytes);
}

// Every wrapper above in place of the module's imports, for as long as it lives.
class Patched {
public:
    explicit Patched(HMODULE module) {
        // Must stay the first one added, since ready() judges by the front patch. An import the
        // module lacks is simply not replaced, so the others may be absent without harm to the
        // rest.
        add(module, "kernel32.dll", "HeapAlloc", reinterpret_cast<const void*>(&heapAlloc));
        add(module, "oleaut32.dll", "SysAllocString", reinterpret_cast<const void*>(&sysAllocString));
        add(module, "oleaut32.dll", "SysAllocStringLen", reinterpret_cast<const void*>(&sysAllocStringLen));
        add(module, "oleaut32.dll", "SysAllocStringByteLen", reinterpret_cast<const void*>(&sysAllocStringByteLen));
        add(module, "kernel32.dll", "MultiByteToWideChar", reinterpret_cast<const void*>(&multiByteToWideChar));
        add(module, "kernel32.dll", "WideCharToMultiByte", reinterpret_cast<const void*>(&wideCharToMultiByte));
        add(module, "oleaut32.dll", "VariantClear", reinterpret_cast<const void*>(&variantClear));
        add(module, "advapi32.dll", "RegCreateKeyExA", reinterpret_cast<const void*>(&regCreateKeyExA));
        add(module, "advapi32.dll", "RegSetValueExA", reinterpret_cast<const void*>(&regSetValueExA));
    }
    // Whether the module imports kernel32's HeapAlloc: the one import every deliverable has.
    bool ready() const noexcept { return !patches_.empty() && patches_.front()->applied(); }

private:
    void add(HMODULE module, const char* dll, const char* name, const void* wrapper) {
        // Held by pointer because an ImportPatch can be neither copied nor moved, which a growing
        // vector would need.
        patches_.push_back(std::make_unique<ImportPatch>(module, dll, name, wrapper));
    }
    // Destroying these writes the original addresses back into the module's import table, so the
    // module must stay loaded for as long as this object lives.
    std::vector<std::unique_ptr<ImportPatch>> patches_;
};

inline void reset() noexcept {
    // Only stops pending faults; the wrappers stay in place and pass calls on to the real
    // routines.
    for (Countdown* c : {&allocations, &conversions, &variantClears, &registryWrites}) c->arm(0);
}

}  // namespace import_faults
#endif

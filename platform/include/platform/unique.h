// One owner template and an alias per resource: an interface pointer, a COM string, a VARIANT, a
// registry key, a CoTaskMem string, a file, a library, an entered critical section; beside them
// the critical section itself, the thread's COM apartment and a class object's registration.
// Each owner frees what it holds exactly once, and an owner that holds nothing calls nothing.
//
// Header-only, so that each binary's owners call the platform it links: inside the stand-in they
// reach the stand-in's own routines.
#pragma once

#include <utility>

#include "platform/com_error.h"
#include "platform/win.h"

#ifndef _WIN32
#include <unistd.h>
#endif

// Owner<Traits> holds one Traits::Value. Traits give the value that means "nothing" (empty()),
// whether a value holds something (holds()), and how it is freed (free()).
template <class Traits>
class Owner {
public:
    using Value = typename Traits::Value;

    Owner() noexcept = default;
    // Takes over what the caller holds: for an interface, does not AddRef.
    explicit Owner(Value value) noexcept : value_(value) {}
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    Owner(Owner&& other) noexcept : value_(other.detach()) {}
    Owner& operator=(Owner&& other) noexcept {
        reset(other.detach());
        return *this;
    }
    ~Owner() { reset(); }

    // Takes over what the caller holds: for an interface, does not AddRef.
    static Owner attach(Value value) noexcept { return Owner(value); }
    // Hands what is held to the caller, who frees it: for an interface, does not Release.
    [[nodiscard]] Value detach() noexcept { return std::exchange(value_, Traits::empty()); }
    // Frees what is held, if anything, and takes over value.
    void reset(Value value = Traits::empty()) noexcept {
        Value old = std::exchange(value_, value);
        if (Traits::holds(old)) Traits::free(old);
    }
    // Frees what is held, then hands out the address for an out-parameter.
    Value* put() noexcept {
        reset();
        return &value_;
    }
    void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

    const Value& get() const noexcept { return value_; }
    Value operator->() const noexcept { return value_; }
    explicit operator bool() const noexcept { return Traits::holds(value_); }

protected:
    Value value_ = Traits::empty();
};

// Traits of a value that is a handle: `none` means nothing, `Free` gives it up.
template <class T, auto Free, T none = T{}>
struct HandleTraits {
    using Value = T;
    static constexpr T empty() noexcept { return none; }
    static bool holds(T value) noexcept { return value != none; }
    static void free(T value) noexcept { Free(value); }
};

// What each owner calls, as functions of our own: a platform routine's address may not be a
// constant where the routine is imported.
template <class T>
void releaseInterface(T* pointer) noexcept {
    pointer->Release();
}
inline void freeBstr(BSTR s) noexcept { SysFreeString(s); }
inline void freeCoTaskMem(LPOLESTR s) noexcept { CoTaskMemFree(s); }
inline void closeRegKey(HKEY key) noexcept { RegCloseKey(key); }
inline void leaveCriticalSection(CRITICAL_SECTION* cs) noexcept { LeaveCriticalSection(cs); }
inline void freeLibrary(HMODULE module) noexcept { FreeLibrary(module); }

// An interface pointer and the one reference it holds.
template <class T>
using ComPtr = Owner<HandleTraits<T*, releaseInterface<T>>>;
// A COM string, freed with SysFreeString.
using UniqueBstr = Owner<HandleTraits<BSTR, freeBstr>>;
// A string the callee allocated with CoTaskMemAlloc (StringFromCLSID), freed with CoTaskMemFree.
using UniqueCoTaskMemString = Owner<HandleTraits<LPOLESTR, freeCoTaskMem>>;
// An open registry key, closed with RegCloseKey.
using UniqueRegKey = Owner<HandleTraits<HKEY, closeRegKey>>;
// A library loaded with LoadLibrary, freed with FreeLibrary.
using UniqueLibrary = Owner<HandleTraits<HMODULE, freeLibrary>>;
// An entered critical section, left when its owner goes.
using CriticalSectionGuard = Owner<HandleTraits<CRITICAL_SECTION*, leaveCriticalSection>>;

#ifdef _WIN32
// An open file, closed with CloseHandle; INVALID_HANDLE_VALUE is none.
struct FileTraits {
    using Value = HANDLE;
    static Value empty() noexcept { return INVALID_HANDLE_VALUE; }
    static bool holds(Value file) noexcept { return file != INVALID_HANDLE_VALUE; }
    static void free(Value file) noexcept { CloseHandle(file); }
};
using UniqueFile = Owner<FileTraits>;
#else
inline void closeDescriptor(int descriptor) noexcept { ::close(descriptor); }
// An open file descriptor, closed with close; -1 is none.
using UniqueFile = Owner<HandleTraits<int, closeDescriptor, -1>>;
#endif

// Enters cs; the guard leaves it.
[[nodiscard]] inline CriticalSectionGuard enterCriticalSection(CRITICAL_SECTION& cs) noexcept {
    EnterCriticalSection(&cs);
    return CriticalSectionGuard(&cs);
}

// A critical section, initialised for as long as its owner lives. It never moves: the platform
// keeps its address while it is initialised.
class CriticalSection {
public:
    CriticalSection() noexcept { InitializeCriticalSection(&cs_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection() { DeleteCriticalSection(&cs_); }

    [[nodiscard]] CriticalSectionGuard enter() noexcept { return enterCriticalSection(cs_); }

private:
    CRITICAL_SECTION cs_;
};

// A VARIANT holds something unless it is VT_EMPTY; it is given up with VariantClear.
struct VariantTraits {
    using Value = VARIANT;
    static Value empty() noexcept { return VARIANT{}; }  // VT_EMPTY, without a platform call
    static bool holds(const VARIANT& v) noexcept { return v.vt != VT_EMPTY; }
    static void free(VARIANT v) noexcept { VariantClear(&v); }
};

// A VARIANT and what it holds; movable. Setting one frees what it held before, if anything.
class UniqueVariant : public Owner<VariantTraits> {
public:
    UniqueVariant() noexcept = default;

    // Takes over the reference the caller holds on p: does not AddRef.
    void attachUnknown(IUnknown* p) noexcept {
        VARIANT v{};
        v.vt = VT_UNKNOWN;
        v.punkVal = p;
        reset(v);
    }
    void setI4(LONG value) noexcept {
        VARIANT v{};
        v.vt = VT_I4;
        v.lVal = value;
        reset(v);
    }
    // Takes over the COM string.
    void attachBstr(UniqueBstr s) noexcept {
        VARIANT v{};
        v.vt = VT_BSTR;
        v.bstrVal = s.detach();
        reset(v);
    }
    // Clears now and raises what a failing clear reports; the value then stays in place, so that
    // the destructor still gives it up. An empty VARIANT is not cleared.
    void clear() {
        if (holds()) raiseIfFailed(VariantClear(&value_));
    }

private:
    bool holds() const noexcept { return VariantTraits::holds(value_); }
};

// COM initialised on this thread (CoInitialize) for as long as the owner lives; uninitialised only
// when the initialisation succeeded.
class ComApartment {
public:
    ComApartment() noexcept : result_(CoInitialize(nullptr)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    HRESULT result() const noexcept { return result_; }

private:
    HRESULT result_;
};

// A class object registered with the COM runtime for in-process use by any number of creations,
// revoked when the owner goes. The runtime holds its own reference while it is registered.
class ClassObjectRegistration {
public:
    ClassObjectRegistration(REFCLSID clsid, IUnknown& classObject) noexcept
        : result_(CoRegisterClassObject(clsid, &classObject, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_)) {}
    ClassObjectRegistration(const ClassObjectRegistration&) = delete;
    ClassObjectRegistration& operator=(const ClassObjectRegistration&) = delete;
    ~ClassObjectRegistration() {
        if (SUCCEEDED(result_)) CoRevokeClassObject(cookie_);
    }
    HRESULT result() const noexcept { return result_; }

private:
    DWORD cookie_ = 0;
    HRESULT result_;
};

// One small owner per platform resource: an interface pointer, a COM string, a VARIANT, a
// critical section, a registry key. Each releases what it owns exactly once.
#pragma once

#include <utility>

#include "platform/win.h"
#include "storage/com_error.h"

// An interface pointer and the one reference it holds.
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(other.detach()) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        reset(other.detach());
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes over a reference the caller already holds: does not AddRef.
    static ComPtr attach(T* p) noexcept {
        ComPtr r;
        r.p_ = p;
        return r;
    }
    // Hands the reference to the caller: does not Release.
    T* detach() noexcept { return std::exchange(p_, nullptr); }
    // Releases the reference held, if any, and takes over p without AddRef.
    void reset(T* p = nullptr) noexcept {
        if (T* old = std::exchange(p_, p)) old->Release();
    }
    // Releases the reference held, then hands out the address for an out-parameter.
    T** put() noexcept {
        reset();
        return &p_;
    }
    void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// A COM string owned by SysFreeString.
class UniqueBstr {
public:
    UniqueBstr() noexcept = default;
    explicit UniqueBstr(BSTR s) noexcept : s_(s) {}
    UniqueBstr(const UniqueBstr&) = delete;
    UniqueBstr& operator=(const UniqueBstr&) = delete;
    UniqueBstr(UniqueBstr&& other) noexcept : s_(other.release()) {}
    UniqueBstr& operator=(UniqueBstr&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~UniqueBstr() { reset(); }

    BSTR get() const noexcept { return s_; }
    UINT length() const noexcept { return SysStringLen(s_); }
    BSTR release() noexcept { return std::exchange(s_, nullptr); }
    void reset(BSTR s = nullptr) noexcept { SysFreeString(std::exchange(s_, s)); }

private:
    BSTR s_ = nullptr;
};

// A VARIANT cleared with VariantClear. clear() raises what a failing clear reports and leaves
// the value in place, so that the destructor still gives it up.
class UniqueVariant {
public:
    UniqueVariant() noexcept { VariantInit(&v_); }
    UniqueVariant(const UniqueVariant&) = delete;
    UniqueVariant& operator=(const UniqueVariant&) = delete;
    ~UniqueVariant() { VariantClear(&v_); }

    // The VARIANT itself, passed by value to a callee that copies what it keeps.
    const VARIANT& get() const noexcept { return v_; }

    // Takes over the reference the caller holds on p: does not AddRef.
    void attachUnknown(IUnknown* p) noexcept {
        VariantClear(&v_);
        v_.vt = VT_UNKNOWN;
        v_.punkVal = p;
    }
    void setI4(LONG value) noexcept {
        VariantClear(&v_);
        v_.vt = VT_I4;
        v_.lVal = value;
    }
    // Takes over the COM string.
    void attachBstr(UniqueBstr s) noexcept {
        VariantClear(&v_);
        v_.vt = VT_BSTR;
        v_.bstrVal = s.release();
    }
    void clear() { raiseIfFailed(VariantClear(&v_)); }

private:
    VARIANT v_;
};

// A critical section, initialised for as long as its owner lives.
class CriticalSection {
public:
    CriticalSection() noexcept { InitializeCriticalSection(&cs_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection() { DeleteCriticalSection(&cs_); }

    class Guard {
    public:
        explicit Guard(CriticalSection& cs) noexcept : cs_(cs) { EnterCriticalSection(&cs_.cs_); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { LeaveCriticalSection(&cs_.cs_); }

    private:
        CriticalSection& cs_;
    };

private:
    CRITICAL_SECTION cs_;
};

// An open registry key, closed with RegCloseKey.
class UniqueRegKey {
public:
    UniqueRegKey() noexcept = default;
    UniqueRegKey(const UniqueRegKey&) = delete;
    UniqueRegKey& operator=(const UniqueRegKey&) = delete;
    ~UniqueRegKey() { reset(); }

    HKEY get() const noexcept { return key_; }
    // Closes the key held, then hands out the address for an out-parameter.
    HKEY* put() noexcept {
        reset();
        return &key_;
    }
    void reset() noexcept {
        if (HKEY k = std::exchange(key_, nullptr)) RegCloseKey(k);
    }

private:
    HKEY key_ = nullptr;
};

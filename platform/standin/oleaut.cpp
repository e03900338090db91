// COM strings (BSTR) and VARIANT.
//
// A BSTR points just past a 4-byte count of its bytes and is always followed by a zero code unit,
// so that it reads as a NUL-terminated string.
#include <cstring>
#include <limits>

#include "internal.h"

namespace {
constexpr std::size_t prefixBytes = sizeof(DWORD);

DWORD* prefixOf(BSTR s) noexcept { return reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(s) - prefixBytes); }

// Room for the count, the bytes, one zero byte and one zero unit (what SysAllocStringByteLen
// promises), and null when the size does not fit the count.
BSTR allocateBytes(const void* source, std::size_t bytes) noexcept {
    if (bytes > std::numeric_limits<DWORD>::max() - prefixBytes - 4) return nullptr;
    auto* block = static_cast<BYTE*>(standin::allocate(prefixBytes + bytes + 3, false));
    if (!block) return nullptr;
    *reinterpret_cast<DWORD*>(block) = static_cast<DWORD>(bytes);
    BYTE* text = block + prefixBytes;
    if (source) std::memcpy(text, source, bytes);
    else std::memset(text, 0, bytes);
    std::memset(text + bytes, 0, 3);
    return reinterpret_cast<BSTR>(text);
}

// The types a VARIANT may hold by value without anything to free.
bool plainType(VARTYPE vt) noexcept {
    return vt <= 14 || (vt >= 16 && vt <= 23) || vt == 36 /* VT_RECORD */ || vt == 72 /* VT_CLSID */;
}
bool validType(VARTYPE vt) noexcept {
    if (vt & 0x1000 /* VT_VECTOR */) return false;
    if (vt & (VT_BYREF | 0x2000 /* VT_ARRAY */)) return true;
    return plainType(vt & 0xFFF) && (vt & 0xF000) == 0;
}

HRESULT clear(VARIANTARG* v) noexcept {
    if (!validType(v->vt)) return DISP_E_BADVARTYPE;
    switch (v->vt) {
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        if (v->punkVal) v->punkVal->Release();  // the reference the VARIANT held
        break;
    default: break;
    }
    v->vt = VT_EMPTY;
    return S_OK;
}
}  // namespace

extern "C" {

BSTR WINAPI SysAllocString(LPCOLESTR s) {
    return s ? SysAllocStringLen(s, static_cast<UINT>(standin::length(s))) : nullptr;
}

BSTR WINAPI SysAllocStringLen(const OLECHAR* s, UINT length) {
    if (length > std::numeric_limits<DWORD>::max() / sizeof(OLECHAR)) return nullptr;
    return allocateBytes(s, std::size_t{length} * sizeof(OLECHAR));
}

BSTR WINAPI SysAllocStringByteLen(LPCSTR s, UINT bytes) { return allocateBytes(s, bytes); }

void WINAPI SysFreeString(BSTR s) {
    if (s) standin::release(prefixOf(s));
}

UINT WINAPI SysStringLen(BSTR s) { return s ? *prefixOf(s) / sizeof(OLECHAR) : 0; }
UINT WINAPI SysStringByteLen(BSTR s) { return s ? *prefixOf(s) : 0; }

void WINAPI VariantInit(VARIANTARG* v) { v->vt = VT_EMPTY; }

HRESULT WINAPI VariantClear(VARIANTARG* v) {
    HRESULT injected;
    if (standin::variantClearShouldFail(injected)) return injected;
    return clear(v);
}

HRESULT WINAPI VariantCopy(VARIANTARG* destination, const VARIANTARG* source) {
    if (!validType(source->vt)) return DISP_E_BADVARTYPE;
    if (destination == source) return S_OK;
    clear(destination);  // as on the platform, a destination of a bad type is overwritten anyway
    VARIANT copy = *source;
    if (source->vt == VT_BSTR) {
        // Even a null string is copied as an empty one, as the platform does.
        copy.bstrVal =
            SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source->bstrVal), SysStringByteLen(source->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal) {
        source->punkVal->AddRef();  // the copy holds a reference of its own
    }
    *destination = copy;
    return S_OK;
}

}  // extern "C"

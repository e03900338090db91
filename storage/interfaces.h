// The interfaces every storage object answers, with their identifiers; the same in both
// deliverables. Layout: the three IUnknown operations, then the one operation of each.
#pragma once

#include "platform/win.h"

inline constexpr IID IID_IInfoStorage = {0x20328AF3, 0x4B3C, 0x47F5, {0xB8, 0xFC, 0x59, 0x9A, 0x77, 0x7B, 0x58, 0x04}};
inline constexpr IID IID_IMetaInfoLoad = {0xBFDFDF14, 0x6DB4, 0x43F6, {0x85, 0xCF, 0x82, 0x87, 0x56, 0xCD, 0x5F, 0xBF}};

struct IInfoStorage : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetLocation(BSTR bstrLocation) = 0;
};

// The type library declares pMetaInfo as a pointer to a 32-bit integer; what the host passes in
// it is its IMetaInfo interface pointer.
struct IMetaInfoLoad : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Load(LONG* pMetaInfo) = 0;
};

// The interfaces every storage object answers; the same in both deliverables. Layout: the three
// IUnknown operations, then the one operation of each. Their identifiers, IID_IInfoStorage and
// IID_IMetaInfoLoad, are made by the build from storage/interfaces.idl.
#pragma once

#include "platform/win.h"
#include "storage/interface_ids.h"

struct IInfoStorage : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetLocation(BSTR bstrLocation) = 0;
};

// The type library declares pMetaInfo as a pointer to a 32-bit integer; what the host passes in
// it is its IMetaInfo interface pointer.
struct IMetaInfoLoad : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Load(LONG* pMetaInfo) = 0;
};

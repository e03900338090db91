#include "frame/class_factory.h"

#include "frame/interface_table.h"
#include "frame/module.h"

namespace frame {

namespace {
const InterfaceTableEntry classFactoryInterfaces[] = {
    interfaceEntry<IClassFactory, ClassFactory>(IID_IClassFactory),
    {},
};
}  // namespace

HRESULT WINAPI ClassFactory::create(void* context, REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    auto* factory = new (std::nothrow) ClassFactory(reinterpret_cast<InstanceCreator>(context));
    if (!factory) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(iid, out);
    if (hr != S_OK) delete factory;  // never counted: nobody holds it
    return hr;
}

HRESULT STDMETHODCALLTYPE ClassFactory::QueryInterface(REFIID iid, void** out) noexcept {
    return queryTable(this, classFactoryInterfaces, iid, out);
}

ULONG STDMETHODCALLTYPE ClassFactory::AddRef() noexcept {
    const CriticalSectionGuard guard = guard_.enter();
    LONG count = InterlockedIncrement(&count_);
    if (count == 2) lockModule();  // the first client reference besides the cache's
    return count;
}

ULONG STDMETHODCALLTYPE ClassFactory::Release() noexcept {
    LONG count;
    {
        const CriticalSectionGuard guard = guard_.enter();
        InterlockedDecrement(&count_);
        count = count_;
    }
    if (count == 0) delete this;          // the cache's reference, released at process detach
    else if (count == 1) unlockModule();  // only the cache holds it again
    return count;
}

HRESULT STDMETHODCALLTYPE ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    // An outer object may only ask for the inner object's own IUnknown.
    if (outer && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return createInstance_(outer, iid, out);
}

HRESULT STDMETHODCALLTYPE ClassFactory::LockServer(BOOL lock) noexcept {
    if (lock) lockModule();
    else unlockModule();  // unguarded: the count may go below zero
    return S_OK;
}

}  // namespace frame

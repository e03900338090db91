// The class factory: one per loaded library, made by the first class-object request and kept in
// the object map until process detach.
#pragma once

#include "frame/heap_object.h"
#include "platform/unique.h"
#include "platform/win.h"

namespace frame {

using InstanceCreator = HRESULT(WINAPI*)(void* outer, REFIID iid, void** out);

// Its count tells the cache's reference (1) from client references (2 and more): the module is
// locked once while any client holds the factory, never for the cache.
class ClassFactory final : public IClassFactory, public HeapObject {
public:
    // The object map's class-object creator; the context is the map's instance creator.
    static HRESULT WINAPI create(void* context, REFIID iid, void** out) noexcept;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override;

private:
    explicit ClassFactory(InstanceCreator createInstance) noexcept : createInstance_(createInstance) {}
    ~ClassFactory() = default;

    LONG count_ = 0;  // interlocked, inside guard_
    const InstanceCreator createInstance_;
    CriticalSection guard_;
};

}  // namespace frame

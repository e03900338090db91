// The storage object as the COM runtime sees it, in its two forms: the plain object, made alone,
// and the aggregated object, made inside an outer object that the client supplies. Both hold a
// MetaStorage<Format>, which is the state and the two operations without COM identity.
#pragma once

#include <cstddef>

#include "frame/heap_object.h"
#include "frame/interface_table.h"
#include "frame/module.h"
#include "platform/win.h"
#include "storage/interfaces.h"
#include "storage/metastorage.h"

// On win32 the class layouts are checked where the classes are complete (offsetof needs that;
// GCC gives it for these non-standard-layout classes, whose layout the platform's ABI fixes).
#ifdef _WIN32
#define FRAME_ASSERT_LAID_OUT_FOR_TABLE(Class, firstField)                                                       \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") static_assert(       \
        Class::laidOutForTable(offsetof(Class, firstField)), "IInfoStorage at 0, IMetaInfoLoad right after it"); \
    _Pragma("GCC diagnostic pop")
#else
#define FRAME_ASSERT_LAID_OUT_FOR_TABLE(Class, firstField)
#endif

namespace frame {

// The two interfaces of a storage object; Object supplies QueryInterface, AddRef and Release
// (one each, reached through either interface) and storage(). IInfoStorage comes first, so its
// table pointer is at the start of the object and it is the object's identity.
template <class Object>
class StorageInterfaces : public IInfoStorage, public IMetaInfoLoad {
public:
    HRESULT STDMETHODCALLTYPE SetLocation(BSTR bstrLocation) noexcept final {
        return static_cast<Object*>(this)->storage().setLocation(bstrLocation);
    }
    HRESULT STDMETHODCALLTYPE Load(LONG* pMetaInfo) noexcept final {
        return static_cast<Object*>(this)->storage().load(pMetaInfo);
    }

    // The interface-table lookup over the storage object's own table.
    HRESULT queryOwnTable(REFIID iid, void** out) noexcept {
        return queryTable(static_cast<Object*>(this), interfaces, iid, out);
    }

protected:
    // The storage object's interface table, in the order it answers; the same list for the
    // plain and the inner object.
    static inline const InterfaceTableEntry interfaces[] = {
        interfaceEntry<IInfoStorage, Object>(IID_IInfoStorage),
        interfaceEntry<IMetaInfoLoad, Object>(IID_IMetaInfoLoad),
        {},
    };

    // The lookup adds each table offset to the object's address: IInfoStorage's table pointer
    // must lie at the start and IMetaInfoLoad's right after it, before any field.
    static constexpr bool laidOutForTable(std::size_t firstField) noexcept {
        return sizeof(IInfoStorage) == sizeof(void*) && sizeof(IMetaInfoLoad) == sizeof(void*) &&
               firstField == 2 * sizeof(void*);
    }
};

// The count of an object that counts its own references, without locks (apartment threaded):
// the plain object and the aggregated one count by it. The last Release deletes the object, whose
// class makes this a friend for that.
class OwnReferences {
public:
    ULONG add() noexcept { return static_cast<ULONG>(++count_); }
    template <class Object>
    ULONG release(Object* object) noexcept {
        const LONG count = --count_;
        if (count == 0) delete object;  // and this count with it: only the local is read after
        return static_cast<ULONG>(count);
    }

private:
    LONG count_ = 0;
};

// Both forms are made alike: the block, then the initial location, then the module lock (last, so
// that a failure before it leaves the count as it was), then the first query, whose refusal
// destroys the object at once: nobody holds it.
template <class Object, class... Arguments>
HRESULT makeStorageObject(REFIID iid, void** out, Arguments... arguments) noexcept {
    auto* object = new (std::nothrow) Object(arguments...);
    if (!object) return E_OUTOFMEMORY;
    if (HRESULT hr = object->storage().initialise(); FAILED(hr)) {
        delete object;  // takes no module lock with it: none was taken yet
        return hr;
    }
    object->moduleLock_.acquire();
    HRESULT hr = object->QueryInterface(iid, out);
    if (hr != S_OK) delete object;
    return hr;
}

// Made without an outer object: counts its own references, without locks (apartment threaded).
template <class Format>
class PlainObject final : public StorageInterfaces<PlainObject<Format>>, public HeapObject {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
        return this->queryOwnTable(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return count_.add(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return count_.release(this); }

private:
    friend class StorageInterfaces<PlainObject>;
    friend class OwnReferences;
    template <class Object, class... Arguments>
    friend HRESULT makeStorageObject(REFIID, void**, Arguments...) noexcept;

    MetaStorage<Format>& storage() noexcept { return storage_; }

    PlainObject() noexcept { FRAME_ASSERT_LAID_OUT_FOR_TABLE(PlainObject, count_); }
    ~PlainObject() = default;  // the module lock goes first, then the location

    OwnReferences count_;
    MetaStorage<Format> storage_;
    ModuleLock moduleLock_;
};

// The storage object proper inside an aggregated object. It keeps no count: its IUnknown is the
// outer object's, on which it holds no reference.
template <class Format>
class InnerObject final : public StorageInterfaces<InnerObject<Format>> {
public:
    explicit InnerObject(IUnknown* outer) noexcept : outer_(outer) {
        FRAME_ASSERT_LAID_OUT_FOR_TABLE(InnerObject, outer_);
    }
    InnerObject(const InnerObject&) = delete;
    InnerObject& operator=(const InnerObject&) = delete;

    // Every query goes to the outer object as it came, a null out-pointer too.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
        if (out) *out = nullptr;
        HRESULT hr = outer_->QueryInterface(iid, out);
        // What the outer object refuses, the inner object's own table may still answer.
        if (FAILED(hr) && outer_ != static_cast<IInfoStorage*>(this)) return this->queryOwnTable(iid, out);
        return hr;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return outer_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return outer_->Release(); }

    MetaStorage<Format>& storage() noexcept { return storage_; }

private:
    IUnknown* const outer_;  // in the place of a count
    MetaStorage<Format> storage_;
};

// Made with an outer object, which holds this object's own IUnknown; every interface taken from
// the inner object counts on the outer object instead.
template <class Format>
class AggregatedObject final : public IUnknown, public HeapObject {
public:
    // Its own table answers IUnknown alone; the inner object's answers the rest, the lookup's
    // reference going through the inner object's AddRef: to the outer object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
        const HRESULT hr = queryTable(this, ownUnknown, iid, out);
        return hr == E_NOINTERFACE ? inner_.queryOwnTable(iid, out) : hr;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return count_.add(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return count_.release(this); }

private:
    template <class Object, class... Arguments>
    friend HRESULT makeStorageObject(REFIID, void**, Arguments...) noexcept;
    friend class OwnReferences;

    static inline const InterfaceTableEntry ownUnknown[] = {
        interfaceEntry<IUnknown, AggregatedObject>(IID_IUnknown),
        {},
    };

    explicit AggregatedObject(IUnknown* outer) noexcept : inner_(outer) {}
    MetaStorage<Format>& storage() noexcept { return inner_.storage(); }
    ~AggregatedObject() = default;  // the module lock goes first, then the inner object's location

    OwnReferences count_;
    InnerObject<Format> inner_;
    ModuleLock moduleLock_;
};

// The object map's instance creator for the class.
template <class Format>
HRESULT WINAPI createStorageObject(void* outer, REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!outer) return makeStorageObject<PlainObject<Format>>(iid, out);
    return makeStorageObject<AggregatedObject<Format>>(iid, out, static_cast<IUnknown*>(outer));
}

}  // namespace frame

#include "tools/streaming_host.h"

#include <atomic>
#include <memory>
#include <new>

#include "platform/unique.h"

namespace tool {
namespace {

// How AddTrack knows a track of its own: this interface answers only on this host's tracks.
constexpr IID IID_StreamedTrack = {0x3C1E7A90, 0x52B4, 0x4D0F, {0x8E, 0x61, 0x0A, 0x9D, 0x47, 0x2B, 0xC3, 0x15}};

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};
// Whether tracks keep the location set on them: not while a playlist is only counted.
std::atomic<bool> keepLocations{true};

// Reference counting shared by the host's objects; each deletes itself on its final release.
class Counted {
public:
    ULONG addRef() noexcept { return static_cast<ULONG>(++count_); }
    template <class Self>
    ULONG release(Self* self) noexcept {
        const LONG left = --count_;
        if (left == 0) delete self;
        return static_cast<ULONG>(left);
    }

private:
    std::atomic<LONG> count_{1};
};

template <class Interface>
HRESULT answer(Interface* self, const IID& own, REFIID riid, void** object) noexcept {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, own)) return E_NOINTERFACE;
    *object = self;
    self->AddRef();
    return S_OK;
}

class Track final : public ITrackInfo {
public:
    Track() noexcept {
        const std::size_t now = ++live;
        for (std::size_t seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {}
    }
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;
    ~Track() { --live; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (object && IsEqualIID(riid, IID_StreamedTrack)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        return answer<ITrackInfo>(this, IID_ITrackInfo, riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return refs_.addRef(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return refs_.release(this); }
    HRESULT STDMETHODCALLTYPE Unused1() noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTrackLocation(BSTR location) noexcept override {
        if (!keepLocations) return S_OK;
        try {
            location_ = host::Text::fromBstr(location);
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    const host::Text& location() const noexcept { return location_; }

private:
    Counted refs_;
    host::Text location_;
};

// The location of a track of this host's own, not copied: the item holds the track for as long
// as AddTrack runs. The null text for any other item.
const host::Text& locationOf(const VARIANT& item) {
    static const host::Text none;
    if (item.vt != VT_UNKNOWN || !item.punkVal) return none;
    ComPtr<ITrackInfo> held;
    if (FAILED(item.punkVal->QueryInterface(IID_StreamedTrack, held.putVoid()))) return none;
    return static_cast<Track*>(held.get())->location();
}

class TrackList final : public ITrackList {
public:
    explicit TrackList(EntrySink& sink) noexcept : sink_(sink) {}
    TrackList(const TrackList&) = delete;
    TrackList& operator=(const TrackList&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        return answer<ITrackList>(this, IID_ITrackList, riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return refs_.addRef(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return refs_.release(this); }
    HRESULT STDMETHODCALLTYPE Unused1() noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused2() noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused3() noexcept override { return E_NOTIMPL; }
    // Handed on at once; neither the key nor the track is kept.
    HRESULT STDMETHODCALLTYPE AddTrack(VARIANT key, VARIANT item) noexcept override {
        try {
            if (!sink_.wantsTexts()) sink_.entry(host::Key(), host::Text());
            else sink_.entry(host::Key::received(key), locationOf(item));
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

private:
    Counted refs_;
    EntrySink& sink_;
};

class MetaInfo final : public IMetaInfo {
public:
    explicit MetaInfo(TrackList* list) noexcept : list_(list) {}
    MetaInfo(const MetaInfo&) = delete;
    MetaInfo& operator=(const MetaInfo&) = delete;
    ~MetaInfo() { list_->Release(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        return answer<IMetaInfo>(this, IID_IMetaInfo, riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return refs_.addRef(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return refs_.release(this); }
    HRESULT STDMETHODCALLTYPE Unused1() noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused2() noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrackList(ITrackList** list) noexcept override {
        if (!list) return E_POINTER;
        *list = list_;
        list_->AddRef();
        return S_OK;
    }

private:
    Counted refs_;
    TrackList* list_;
};

// The track class's factory: one for the process, so its count keeps nothing alive.
class TrackFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        return answer<IClassFactory>(this, IID_IClassFactory, riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        Track* track = new (std::nothrow) Track;
        if (!track) return E_OUTOFMEMORY;
        const HRESULT hr = track->QueryInterface(riid, object);
        track->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) noexcept override { return S_OK; }
};

TrackFactory trackFactory;

}  // namespace

std::size_t liveTracks() noexcept { return live; }
std::size_t peakLiveTracks() noexcept { return peak; }

StreamingHost::StreamingHost() : supply_(trackFactory) {
    noteFailure(apartment_.result());
    noteFailure(supply_.result());
}

StreamingHost::~StreamingHost() = default;

void StreamingHost::noteFailure(HRESULT hr) noexcept {
    if (FAILED(hr) && SUCCEEDED(status_)) status_ = hr;
}

StreamingHost::Target::Target(EntrySink& sink) {
    std::unique_ptr<TrackList> list(new TrackList(sink));
    metaInfo_ = new MetaInfo(list.get());
    list.release();  // the meta-info holds it now
    keepLocations = sink.wantsTexts();
}

StreamingHost::Target::~Target() {
    keepLocations = true;
    metaInfo_->Release();
}

}  // namespace tool

#include "host/objects.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "host/guarded.h"
#include "host/recorder.h"

namespace host {
namespace {

Call callOn(Op op, Kind kind, int number) {
    Call c;
    c.op = op;
    c.kind = kind;
    c.object = number;
    return c;
}

// The caller's QueryInterface: the object's own interface and IUnknown answer, with one
// reference for the caller; every other interface is refused.
template <class Interface>
HRESULT answerQuery(Recorder& recorder, Interface* self, RefCount& refs, Kind kind, int number, const IID& own,
                    REFIID riid, void** object) noexcept {
    if (!object) return E_POINTER;
    *object = nullptr;
    refs.touch();
    return guarded([&] {
        Call c = callOn(Op::QueryInterface, kind, number);
        c.iid = riid;
        c.result = E_NOINTERFACE;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, own)) {
            *object = self;
            c.count = refs.addRef();
            c.result = S_OK;
        }
        const HRESULT result = c.result;
        recorder.record(std::move(c));
        return result;
    });
}

LONG recordCount(Recorder& recorder, Op op, Kind kind, int number, LONG count) noexcept {
    Call c = callOn(op, kind, number);
    c.count = count;
    recorder.record(std::move(c));
    return count;
}

HRESULT recordUnused(Recorder& recorder, RefCount& refs, Kind kind, int number, int slot) noexcept {
    refs.touch();
    Call c = callOn(Op::Unused, kind, number);
    c.slot = slot;
    c.result = E_NOTIMPL;
    recorder.record(std::move(c));
    return E_NOTIMPL;
}

Item itemOf(const VARIANT& item, const Track* track) {
    Item i;
    i.vt = item.vt;
    if (item.vt == VT_UNKNOWN) i.pointer = item.punkVal;
    i.track = track ? track->number() : kNoTrack;
    return i;
}

}  // namespace

// --- RefCount

void RefCount::touch() noexcept {
    if (destroyed_) usedAfterFinalRelease_ = true;
}

void RefCount::handOut() noexcept {
    touch();
    ++count_;
}

LONG RefCount::addRef() noexcept {
    touch();
    ++addRefs_;
    return ++count_;
}

LONG RefCount::release() noexcept {
    touch();
    ++releases_;
    return decrement();
}

void RefCount::hostTake() noexcept {
    touch();
    ++hostHeld_;
    ++count_;
}

LONG RefCount::hostDrop() noexcept {
    touch();
    --hostHeld_;
    return decrement();
}

LONG RefCount::decrement() noexcept {
    --count_;
    lowest_ = std::min(lowest_, count_);
    if (count_ == 0 && !destroyed_) destroyed_ = justDestroyed_ = true;
    return count_;
}

bool RefCount::takeFinalRelease() noexcept { return std::exchange(justDestroyed_, false); }

// --- Track

HRESULT Track::QueryInterface(REFIID riid, void** object) noexcept {
    return answerQuery<ITrackInfo>(recorder_, this, refs_, Kind::Track, number_, IID_ITrackInfo, riid, object);
}

ULONG Track::AddRef() noexcept {
    return static_cast<ULONG>(recordCount(recorder_, Op::AddRef, Kind::Track, number_, refs_.addRef()));
}

ULONG Track::Release() noexcept {
    const LONG count = recordCount(recorder_, Op::Release, Kind::Track, number_, refs_.release());
    refs_.takeFinalRelease();  // a track gives up nothing when it goes
    return static_cast<ULONG>(count);
}

HRESULT Track::Unused1() noexcept { return recordUnused(recorder_, refs_, Kind::Track, number_, 1); }

HRESULT Track::SetTrackLocation(BSTR location) noexcept {
    refs_.touch();
    return guarded([&] {
        const HRESULT result = recorder_.setTrackLocationResult();
        Text received = Text::fromBstr(location);
        if (recorder_.keepsCallRecords()) {
            Call c = callOn(Op::SetTrackLocation, Kind::Track, number_);
            c.location = received;
            c.result = result;
            recorder_.record(std::move(c));
        }
        if (SUCCEEDED(result)) location_ = std::move(received);
        return result;
    });
}

HRESULT Track::answerCreation(REFIID riid, void** object) noexcept {
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ITrackInfo)) return E_NOINTERFACE;
    *object = static_cast<ITrackInfo*>(this);
    refs_.handOut();  // the creation's one reference, now the caller's
    return S_OK;
}

void Track::drop() noexcept {
    refs_.hostDrop();
    refs_.takeFinalRelease();
}

// --- TrackList

HRESULT TrackList::QueryInterface(REFIID riid, void** object) noexcept {
    return answerQuery<ITrackList>(recorder_, this, refs_, Kind::List, number_, IID_ITrackList, riid, object);
}

ULONG TrackList::AddRef() noexcept {
    return static_cast<ULONG>(recordCount(recorder_, Op::AddRef, Kind::List, number_, refs_.addRef()));
}

ULONG TrackList::Release() noexcept {
    const LONG count = recordCount(recorder_, Op::Release, Kind::List, number_, refs_.release());
    if (refs_.takeFinalRelease()) destroy();
    return static_cast<ULONG>(count);
}

HRESULT TrackList::Unused1() noexcept { return recordUnused(recorder_, refs_, Kind::List, number_, 1); }
HRESULT TrackList::Unused2() noexcept { return recordUnused(recorder_, refs_, Kind::List, number_, 2); }
HRESULT TrackList::Unused3() noexcept { return recordUnused(recorder_, refs_, Kind::List, number_, 3); }

HRESULT TrackList::AddTrack(VARIANT key, VARIANT item) noexcept {
    refs_.touch();
    return guarded([&] {
        Track* track = item.vt == VT_UNKNOWN ? recorder_.trackAt(item.punkVal) : nullptr;
        // The record is made before anything is kept, so that running out of memory keeps nothing.
        const bool recording = recorder_.keepsCallRecords();
        Call c = callOn(Op::AddTrack, Kind::List, number_);
        if (recording) {
            c.key = Key::received(key);
            c.item = itemOf(item, track);
            if (track) c.trackLocation = track->location();
        }
        HRESULT result = recorder_.addTrackResult();
        // A list holds tracks only: anything else in the item is refused.
        if (SUCCEEDED(result)) result = track ? keep(key, *track) : E_INVALIDARG;
        if (recording) {
            c.result = result;
            c.kept = SUCCEEDED(result);
            recorder_.record(std::move(c));
        }
        return result;
    });
}

HRESULT TrackList::keep(const VARIANT& key, Track& track) noexcept {
    return guarded([&] {
        UniqueVariant copy;
        const HRESULT hr = VariantCopy(copy.put(), const_cast<VARIANT*>(&key));
        if (FAILED(hr)) return hr;
        kept_.push_back(KeptTrack{std::move(copy), &track});
        track.keep();  // the list's own reference, given up when the list goes
        return S_OK;
    });
}

void TrackList::hostDrop() noexcept {
    refs_.hostDrop();
    if (refs_.takeFinalRelease()) destroy();
}

void TrackList::destroy() noexcept {
    for (KeptTrack& k : kept_) k.track->drop();
    kept_.clear();
}

// --- MetaInfo

MetaInfo::MetaInfo(Recorder& recorder, int number, TrackList& list) noexcept
    : recorder_(recorder), number_(number), list_(list) {
    refs_.hostTake();  // the session's reference
    list_.hostTake();  // the meta-info's reference to its list
}

HRESULT MetaInfo::QueryInterface(REFIID riid, void** object) noexcept {
    return answerQuery<IMetaInfo>(recorder_, this, refs_, Kind::MetaInfo, number_, IID_IMetaInfo, riid, object);
}

ULONG MetaInfo::AddRef() noexcept {
    return static_cast<ULONG>(recordCount(recorder_, Op::AddRef, Kind::MetaInfo, number_, refs_.addRef()));
}

ULONG MetaInfo::Release() noexcept {
    const LONG count = recordCount(recorder_, Op::Release, Kind::MetaInfo, number_, refs_.release());
    if (refs_.takeFinalRelease()) destroy();
    return static_cast<ULONG>(count);
}

HRESULT MetaInfo::Unused1() noexcept { return recordUnused(recorder_, refs_, Kind::MetaInfo, number_, 1); }
HRESULT MetaInfo::Unused2() noexcept { return recordUnused(recorder_, refs_, Kind::MetaInfo, number_, 2); }

HRESULT MetaInfo::GetTrackList(ITrackList** list) noexcept {
    refs_.touch();
    Call c = callOn(Op::GetTrackList, Kind::MetaInfo, number_);
    if (!list) {
        c.result = E_POINTER;
    } else {
        c.outWasNull = *list == nullptr;
        *list = nullptr;
        c.result = recorder_.getTrackListResult();
        if (recorder_.handsBackList()) {
            list_.handOut();  // the caller's reference, whatever the result
            *list = &list_;
            c.list = list_.number();
        }
    }
    const HRESULT result = c.result;
    recorder_.record(std::move(c));
    return result;
}

void MetaInfo::hostDrop() noexcept {
    refs_.hostDrop();
    if (refs_.takeFinalRelease()) destroy();
}

void MetaInfo::destroy() noexcept { list_.hostDrop(); }

// --- TrackFactory

HRESULT TrackFactory::QueryInterface(REFIID riid, void** object) noexcept {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

ULONG TrackFactory::AddRef() noexcept { return static_cast<ULONG>(++count_); }
ULONG TrackFactory::Release() noexcept { return static_cast<ULONG>(--count_); }

namespace {

std::atomic<CreationAnswer> creationAnswer{CreationAnswer::AsMade};
std::atomic<unsigned> decoyCallCount{0};

// What a misbehaving factory hands back with a failure: any call on it is counted, none is served.
class Decoy final : public ITrackInfo {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) noexcept override {
        if (object) *object = nullptr;
        return called(E_NOINTERFACE);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(called(1)); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return static_cast<ULONG>(called(1)); }
    HRESULT STDMETHODCALLTYPE Unused1() noexcept override { return called(E_NOTIMPL); }
    HRESULT STDMETHODCALLTYPE SetTrackLocation(BSTR) noexcept override { return called(E_UNEXPECTED); }

private:
    static HRESULT called(HRESULT answer) noexcept {
        ++decoyCallCount;
        return answer;
    }
};
Decoy decoy;

}  // namespace

void answerTrackCreations(CreationAnswer answer) noexcept {
    decoyCallCount = 0;
    creationAnswer = answer;
}

unsigned decoyCalls() noexcept { return decoyCallCount.load(); }

HRESULT TrackFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept {
    const HRESULT hr = recorder_.createTrack(outer, riid, object);
    if (!object) return hr;
    const CreationAnswer answer = creationAnswer.load();
    if (FAILED(hr) && answer == CreationAnswer::FailureWithPointer) *object = static_cast<ITrackInfo*>(&decoy);
    if (SUCCEEDED(hr) && answer == CreationAnswer::SuccessWithoutTrack)
        static_cast<IUnknown*>(std::exchange(*object, nullptr))->Release();
    return hr;
}

HRESULT TrackFactory::LockServer(BOOL) noexcept { return S_OK; }

}  // namespace host

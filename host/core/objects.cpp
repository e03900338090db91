/*
 * Answers a reader's COM calls on a host's meta-info, track list and tracks, and on the class
 * factory that makes the tracks. An object first updates its RefCount, then works out the answer
 * with its Conduct, and in most cases ends by handing the conduct a Call that describes what
 * happened. RefCount keeps the reader's references apart from the host's own and signals the final
 * release once; the object then gives up what it holds and passes itself to Conduct::gone, which
 * may free it. A meta-info holds its list and a list holds its kept tracks, so destruction runs
 * down that chain.
 */
#include "host/core/objects.h"

#include <algorithm>
#include <utility>

#include "host/core/guarded.h"

namespace host {
namespace {

// How a host knows a track of its own in an AddTrack item: only the tracks here answer it, and
// only to the host's own question, which no conduct is told of.
constexpr IID IID_OwnTrack = {0x3C1E7A90, 0x52B4, 0x4D0F, {0x8E, 0x61, 0x0A, 0x9D, 0x47, 0x2B, 0xC3, 0x15}};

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
HRESULT answerQuery(Conduct& conduct, Interface* self, RefCount& refs, Kind kind, int number, const IID& own,
                    REFIID riid, void** object) noexcept {
    // A null out-pointer is refused before the count is touched and leaves no record.
    if (!object) return E_POINTER;
    *object = nullptr;
    // Touched even if the interface is then refused, so that a refused query after the final
    // release is noticed too.
    refs.touch();
    Call c = callOn(Op::QueryInterface, kind, number);
    c.iid = riid;
    c.result = E_NOINTERFACE;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, own)) {
        *object = self;
        c.count = refs.addRef();
        c.result = S_OK;
    }
    // Read out before the call is moved away.
    const HRESULT result = c.result;
    conduct.record(std::move(c));
    return result;
}

// The caller has already changed the count, so the value returned does not depend on what the
// conduct does with the record.
LONG recordCount(Conduct& conduct, Op op, Kind kind, int number, LONG count) noexcept {
    Call c = callOn(op, kind, number);
    c.count = count;
    conduct.record(std::move(c));
    return count;
}

HRESULT recordUnused(Conduct& conduct, RefCount& refs, Kind kind, int number, int slot) noexcept {
    refs.touch();
    Call c = callOn(Op::Unused, kind, number);
    c.slot = slot;
    c.result = E_NOTIMPL;
    conduct.record(std::move(c));
    return E_NOTIMPL;
}

}  // namespace

// --- Conduct: the plain host

HRESULT Conduct::creationResult(unsigned) const noexcept { return S_OK; }
void Conduct::handOver(HRESULT, void**) noexcept {}
void Conduct::record(Call) noexcept {}
HRESULT Conduct::addTrack(TrackList&, const VARIANT&, const VARIANT&) { return E_NOTIMPL; }
// Number 0 goes to each track made here. It comes from new because the matching gone() deletes it.
Track& Conduct::makeTrack() { return *new Track(*this, 0); }
// The object may no longer exist once gone() returns, so callers must not use its members
// afterwards.
void Conduct::gone(Track& track) noexcept { delete &track; }
void Conduct::gone(TrackList& list) noexcept { delete &list; }
void Conduct::gone(MetaInfo& metaInfo) noexcept { delete &metaInfo; }

// --- RefCount

void RefCount::touch() noexcept {
    if (destroyed_) usedAfterFinalRelease_ = true;
}

// Adds a reference without raising addRefs_, so a reference given out by the host is not mistaken
// for an AddRef by the reader.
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

// hostHeld_ tells how many of the references in count_ are the host's own; hostDrop() must pair
// with each of these.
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

// The count may fall below zero, and lowest_ remembers how far. From 1, a first release gives 0
// and sets both flags; a second gives -1, is marked by touch() as a use after the final release,
// and does not signal destruction again.
LONG RefCount::decrement() noexcept {
    --count_;
    lowest_ = std::min(lowest_, count_);
    if (count_ == 0 && !destroyed_) destroyed_ = justDestroyed_ = true;
    return count_;
}

// Reading the signal clears it, so an object that its conduct keeps in memory is not passed to
// gone() a second time.
bool RefCount::takeFinalRelease() noexcept { return std::exchange(justDestroyed_, false); }

// --- Track

HRESULT Track::QueryInterface(REFIID riid, void** object) noexcept {
    // A null out-pointer falls through to answerQuery, which refuses it.
    if (object && IsEqualIID(riid, IID_OwnTrack)) {
        *object = static_cast<ITrackInfo*>(this);
        refs_.addRef();
        return S_OK;
    }
    return answerQuery<ITrackInfo>(conduct_, this, refs_, Kind::Track, number_, IID_ITrackInfo, riid, object);
}

ULONG Track::AddRef() noexcept {
    return static_cast<ULONG>(recordCount(conduct_, Op::AddRef, Kind::Track, number_, refs_.addRef()));
}

// A track holds nothing to give up when it goes. The count is read before the conduct may free it.
ULONG Track::Release() noexcept {
    const LONG count = recordCount(conduct_, Op::Release, Kind::Track, number_, refs_.release());
    if (refs_.takeFinalRelease()) conduct_.gone(*this);
    return static_cast<ULONG>(count);
}

HRESULT Track::Unused1() noexcept { return recordUnused(conduct_, refs_, Kind::Track, number_, 1); }

HRESULT Track::SetTrackLocation(BSTR location) noexcept {
    refs_.touch();
    return guarded([&] {
        const HRESULT result = conduct_.setTrackLocationResult();
        Text received = Text::fromBstr(location);
        // The record takes a copy, and before the text is moved into location_ below. It is made
        // for a failing result too, while location_ changes only on success.
        if (conduct_.keepsCallRecords()) {
            Call c = callOn(Op::SetTrackLocation, Kind::Track, number_);
            c.location = received;
            c.result = result;
            conduct_.record(std::move(c));
        }
        if (SUCCEEDED(result)) location_ = std::move(received);
        return result;
    });
}

// Gives an empty text for an item that is not VT_UNKNOWN, has a null pointer or is not a track of
// this kind. The cast below relies on Track alone answering IID_OwnTrack.
Text Track::locationOf(const VARIANT& item) {
    if (item.vt != VT_UNKNOWN || !item.punkVal) return Text();
    ComPtr<ITrackInfo> held;
    if (FAILED(item.punkVal->QueryInterface(IID_OwnTrack, held.putVoid()))) return Text();
    return static_cast<Track*>(held.get())->location();
}

bool Track::answersCreation(REFIID riid) noexcept {
    return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITrackInfo);
}

// The caller must pass a non-null pointer; on refusal it is left as it was.
HRESULT Track::answerCreation(REFIID riid, void** object) noexcept {
    if (!answersCreation(riid)) return E_NOINTERFACE;
    *object = static_cast<ITrackInfo*>(this);
    refs_.handOut();  // the creation's one reference, now the caller's
    return S_OK;
}

void Track::drop() noexcept {
    refs_.hostDrop();
    if (refs_.takeFinalRelease()) conduct_.gone(*this);
}

// --- TrackList

HRESULT TrackList::QueryInterface(REFIID riid, void** object) noexcept {
    return answerQuery<ITrackList>(conduct_, this, refs_, Kind::List, number_, IID_ITrackList, riid, object);
}

ULONG TrackList::AddRef() noexcept {
    return static_cast<ULONG>(recordCount(conduct_, Op::AddRef, Kind::List, number_, refs_.addRef()));
}

ULONG TrackList::Release() noexcept {
    const LONG count = recordCount(conduct_, Op::Release, Kind::List, number_, refs_.release());
    if (refs_.takeFinalRelease()) destroy();
    return static_cast<ULONG>(count);
}

HRESULT TrackList::Unused1() noexcept { return recordUnused(conduct_, refs_, Kind::List, number_, 1); }
HRESULT TrackList::Unused2() noexcept { return recordUnused(conduct_, refs_, Kind::List, number_, 2); }
HRESULT TrackList::Unused3() noexcept { return recordUnused(conduct_, refs_, Kind::List, number_, 3); }

// Nothing is recorded here: the conduct decides the answer and does any recording. Key and item
// live only for this call, so a conduct that wants the key later must copy it, as keep() does.
HRESULT TrackList::AddTrack(VARIANT key, VARIANT item) noexcept {
    refs_.touch();
    return guarded([&] { return conduct_.addTrack(*this, key, item); });
}

HRESULT TrackList::keep(const VARIANT& key, Track& track) noexcept {
    return guarded([&] {
        UniqueVariant copy;
        const HRESULT hr = VariantCopy(copy.put(), const_cast<VARIANT*>(&key));
        if (FAILED(hr)) return hr;
        // Stored before the reference is taken, so a failure to store leaves no reference behind.
        // A track added twice gets two entries and two references, and destroy() drops it twice.
        kept_.push_back(KeptTrack{std::move(copy), &track});
        track.keep();  // the list's own reference, given up when the list goes
        return S_OK;
    });
}

void TrackList::hostDrop() noexcept {
    refs_.hostDrop();
    if (refs_.takeFinalRelease()) destroy();
}

// Tracks are dropped while the entries still point to them. One that the reader still holds
// survives this and goes at the reader's last Release.
void TrackList::destroy() noexcept {
    for (KeptTrack& k : kept_) k.track->drop();
    kept_.clear();
    conduct_.gone(*this);
}

// --- MetaInfo

MetaInfo::MetaInfo(Conduct& conduct, int number, TrackList& list) noexcept
    : conduct_(conduct), number_(number), list_(list) {
    refs_.hostTake();  // the host's reference
    list_.hostTake();  // the meta-info's reference to its list
}

HRESULT MetaInfo::QueryInterface(REFIID riid, void** object) noexcept {
    return answerQuery<IMetaInfo>(conduct_, this, refs_, Kind::MetaInfo, number_, IID_IMetaInfo, riid, object);
}

ULONG MetaInfo::AddRef() noexcept {
    return static_cast<ULONG>(recordCount(conduct_, Op::AddRef, Kind::MetaInfo, number_, refs_.addRef()));
}

ULONG MetaInfo::Release() noexcept {
    const LONG count = recordCount(conduct_, Op::Release, Kind::MetaInfo, number_, refs_.release());
    if (refs_.takeFinalRelease()) destroy();
    return static_cast<ULONG>(count);
}

HRESULT MetaInfo::Unused1() noexcept { return recordUnused(conduct_, refs_, Kind::MetaInfo, number_, 1); }
HRESULT MetaInfo::Unused2() noexcept { return recordUnused(conduct_, refs_, Kind::MetaInfo, number_, 2); }

// Unlike QueryInterface, a call with a null out-pointer is recorded, with E_POINTER.
HRESULT MetaInfo::GetTrackList(ITrackList** list) noexcept {
    refs_.touch();
    Call c = callOn(Op::GetTrackList, Kind::MetaInfo, number_);
    if (!list) {
        c.result = E_POINTER;
    } else {
        // Must be read before the pointer is cleared on the next line.
        c.outWasNull = *list == nullptr;
        *list = nullptr;
        c.result = conduct_.getTrackListResult();
        if (conduct_.handsBackList()) {
            list_.handOut();  // the caller's reference, whatever the result
            *list = &list_;
            c.list = list_.number();
        }
    }
    const HRESULT result = c.result;
    conduct_.record(std::move(c));
    return result;
}

// If the reader still holds references, nothing is destroyed here; its last Release does it.
void MetaInfo::hostDrop() noexcept {
    refs_.hostDrop();
    if (refs_.takeFinalRelease()) destroy();
}

// The list goes first when the meta-info held its last reference; the list's conduct may free it.
void MetaInfo::destroy() noexcept {
    list_.hostDrop();
    conduct_.gone(*this);
}

// --- TrackFactory

HRESULT TrackFactory::QueryInterface(REFIID riid, void** object) noexcept {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

// Reaching zero frees nothing: the factory's lifetime is not tied to this count.
ULONG TrackFactory::AddRef() noexcept { return static_cast<ULONG>(++count_); }
ULONG TrackFactory::Release() noexcept { return static_cast<ULONG>(--count_); }

HRESULT TrackFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept {
    if (object) *object = nullptr;
    const HRESULT result = guarded([&] { return create(outer, riid, object); });
    // Runs after success and failure alike, once the call is recorded, so the conduct can still
    // change what the caller receives.
    if (object) conduct_.handOver(result, object);
    return result;
}

// A track is made only for an interface it answers, so every track made is one a caller holds.
HRESULT TrackFactory::create(IUnknown* outer, REFIID riid, void** object) {
    Call c;
    c.op = Op::CreateTrack;
    c.kind = Kind::Track;
    // Counted before any check, so refused attempts use up numbers too.
    c.attempt = conduct_.countCreation();
    c.aggregated = outer != nullptr;
    c.iid = riid;
    // The conduct is asked only when the pointer is present and no aggregation is wanted. Its
    // failure wins over E_NOINTERFACE: if it fails attempt 2, that result stands even for an
    // unknown interface. With no track made, the call's object stays -1.
    c.result = !object ? E_POINTER : outer ? CLASS_E_NOAGGREGATION : conduct_.creationResult(c.attempt);
    if (SUCCEEDED(c.result) && !Track::answersCreation(riid)) c.result = E_NOINTERFACE;
    if (SUCCEEDED(c.result)) {
        Track& track = conduct_.makeTrack();
        c.object = track.number();
        c.result = track.answerCreation(riid, object);
    }
    const HRESULT result = c.result;
    conduct_.record(std::move(c));
    return result;
}

HRESULT TrackFactory::LockServer(BOOL) noexcept { return S_OK; }

}  // namespace host

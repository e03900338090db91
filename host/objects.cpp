/*
 * Answers the COM calls made on a host's tracks, track list, meta-info and factory, asking the
 * conduct wherever hosts may differ. The methods of the three counted objects mark the count as
 * used, settle the answer and, in most cases, hand a Call describing it to the conduct. The
 * objects hold one another by host references: a meta-info its list, a list its kept tracks. When
 * a count reaches 0, takeFinalRelease reports it once, destroy gives up what the object held, and
 * gone passes the object to the conduct. The conduct may free it there, so no member may be read
 * afterwards.
 */
#include "host/objects.h"

#include <algorithm>
#include <utility>

#include "host/guarded.h"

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

// Gives the shared QueryInterface the IID of the interface its object implements. The general
// template has no body, so a new interface without its own specialisation fails to link instead of
// answering a wrong id.
template <class Interface>
const IID& interfaceId() noexcept;
template <>
const IID& interfaceId<ITrackInfo>() noexcept {
    return IID_ITrackInfo;
}
template <>
const IID& interfaceId<ITrackList>() noexcept {
    return IID_ITrackList;
}
template <>
const IID& interfaceId<IMetaInfo>() noexcept {
    return IID_IMetaInfo;
}

}  // namespace

// --- Conduct: the plain host

HRESULT Conduct::creationResult(unsigned) const noexcept { return S_OK; }
void Conduct::handOver(HRESULT, void**) noexcept {}
void Conduct::record(Call) noexcept {}
HRESULT Conduct::addTrack(TrackList&, const VARIANT&, const VARIANT&) { return E_NOTIMPL; }
// The track starts with a count of 0; answerCreation gives it its first reference. If new throws,
// CreateInstance's guarded() turns that into E_OUTOFMEMORY.
Track& Conduct::makeTrack() { return *new Track(*this, 0); }
// The object's own destroy is still on the stack during this delete, and so is the Release or
// hostDrop that led to it. A conduct that frees this way needs objects made with new.
void Conduct::gone(Track& track) noexcept { delete &track; }
void Conduct::gone(TrackList& list) noexcept { delete &list; }
void Conduct::gone(MetaInfo& metaInfo) noexcept { delete &metaInfo; }

// --- RefCount

void RefCount::touch() noexcept {
    // The flag is never cleared, so balanced() stays false even if the count later comes right
    // again.
    if (destroyed_) usedAfterFinalRelease_ = true;
}

// Not counted in addRefs_, although the caller's matching Release does count in releases_: a
// creation followed by one Release shows 0 and 1.
void RefCount::handOut() noexcept {
    touch();
    ++count_;
}

LONG RefCount::addRef() noexcept {
    touch();
    ++addRefs_;
    return ++count_;
}

// The caller's releases are not held back at hostHeld_. With a count of 1 that is the host's own,
// one Release too many gives a count of 0 against 1 held, and balanced() reports it.
LONG RefCount::release() noexcept {
    touch();
    ++releases_;
    return decrement();
}

// Both counts move together, so the host's own references never change whether the object is
// balanced.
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
    // Keeps an excess release visible after the count recovers: from 0 a release gives -1, an
    // AddRef brings back 0, and lowest_ stays -1.
    lowest_ = std::min(lowest_, count_);
    // The check of destroyed_ keeps a count that rises and falls to 0 again from starting a second
    // destruction.
    if (count_ == 0 && !destroyed_) destroyed_ = justDestroyed_ = true;
    return count_;
}

bool RefCount::takeFinalRelease() noexcept { return std::exchange(justDestroyed_, false); }

// --- HostObject

// The caller's QueryInterface: the object's own interface and IUnknown answer, with one
// reference for the caller; every other interface is refused.
template <class Self, class Interface, Kind kKind>
HRESULT HostObject<Self, Interface, kKind>::QueryInterface(REFIID riid, void** object) noexcept {
    // Answered before the count is touched, so a query with a null out-pointer leaves neither a
    // mark nor a record.
    if (!object) return E_POINTER;
    *object = nullptr;
    // Needed although addRef touches too: a refused query is also a use of the object.
    refs_.touch();
    Call c = callOn(Op::QueryInterface, kKind, number_);
    c.iid = riid;
    c.result = E_NOINTERFACE;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, interfaceId<Interface>())) {
        *object = static_cast<Interface*>(this);
        c.count = refs_.addRef();
        c.result = S_OK;
    }
    // Read before the move, as c may not be relied on once the record has taken it.
    const HRESULT result = c.result;
    conduct_.record(std::move(c));
    return result;
}

template <class Self, class Interface, Kind kKind>
ULONG HostObject<Self, Interface, kKind>::AddRef() noexcept {
    return static_cast<ULONG>(recordCount(Op::AddRef, refs_.addRef()));
}

// The count is read before the object goes: its conduct may free it.
template <class Self, class Interface, Kind kKind>
ULONG HostObject<Self, Interface, kKind>::Release() noexcept {
    // Recorded before destroy, because the record needs number_ and conduct_, which may be freed
    // with the object.
    const LONG count = recordCount(Op::Release, refs_.release());
    if (refs_.takeFinalRelease()) static_cast<Self*>(this)->destroy();
    // A count below zero wraps in the cast: -1 is returned as 4294967295.
    return static_cast<ULONG>(count);
}

template <class Self, class Interface, Kind kKind>
LONG HostObject<Self, Interface, kKind>::recordCount(Op op, LONG count) noexcept {
    Call c = callOn(op, kKind, number_);
    c.count = count;
    conduct_.record(std::move(c));
    return count;
}

template <class Self, class Interface, Kind kKind>
void HostObject<Self, Interface, kKind>::hostDrop() noexcept {
    // The host's own drops are not recorded, but they can be the final release just as the
    // caller's can.
    refs_.hostDrop();
    if (refs_.takeFinalRelease()) static_cast<Self*>(this)->destroy();
}

template <class Self, class Interface, Kind kKind>
HRESULT HostObject<Self, Interface, kKind>::unused(int slot) noexcept {
    refs_.touch();
    Call c = callOn(Op::Unused, kKind, number_);
    c.slot = slot;
    c.result = E_NOTIMPL;
    conduct_.record(std::move(c));
    return E_NOTIMPL;
}

// The member templates are defined in this file only, so other files link against these
// instantiations. A further kind of object needs a line here and an interfaceId specialisation.
template class HostObject<Track, ITrackInfo, Kind::Track>;
template class HostObject<TrackList, ITrackList, Kind::List>;
template class HostObject<MetaInfo, IMetaInfo, Kind::MetaInfo>;

// --- Track

HRESULT Track::QueryInterface(REFIID riid, void** object) noexcept {
    // A null out-pointer falls through to the shared QueryInterface, which answers E_POINTER.
    if (object && IsEqualIID(riid, IID_OwnTrack)) {
        *object = static_cast<ITrackInfo*>(this);
        refs_.addRef();
        return S_OK;
    }
    return HostObject::QueryInterface(riid, object);
}

HRESULT Track::SetTrackLocation(BSTR location) noexcept {
    refs_.touch();
    return guarded([&] {
        const HRESULT result = conduct_.setTrackLocationResult();
        // A host that keeps neither gets its answer without the string being read or anything
        // being allocated.
        if (!conduct_.keepsLocations() && !conduct_.keepsCallRecords()) return result;
        Text received = Text::fromBstr(location);
        if (conduct_.keepsCallRecords()) {
            Call c = callOn(Op::SetTrackLocation, Kind::Track, number_);
            c.location = received;
            c.result = result;
            conduct_.record(std::move(c));
        }
        // Stored last: if copying the text for the record runs out of memory, the earlier location
        // stays. A failing result leaves it in place too.
        if (SUCCEEDED(result)) location_ = std::move(received);
        return result;
    });
}

const Text& Track::locationOf(const VARIANT& item) {
    static const Text none;
    if (item.vt != VT_UNKNOWN || !item.punkVal) return none;
    ComPtr<ITrackInfo> held;
    if (FAILED(item.punkVal->QueryInterface(IID_OwnTrack, held.putVoid()))) return none;
    // The cast holds because a track answers IID_OwnTrack with its own ITrackInfo pointer.
    return static_cast<Track*>(held.get())->location();
}

bool Track::answersCreation(REFIID riid) noexcept {
    return IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITrackInfo);
}

HRESULT Track::answerCreation(REFIID riid, void** object) noexcept {
    // A refusal leaves the out-pointer alone and the count at 0, with no release to come that
    // would destroy the track. Hence create() checks answersCreation before it makes one.
    if (!answersCreation(riid)) return E_NOINTERFACE;
    *object = static_cast<ITrackInfo*>(this);
    handOut();  // the creation's one reference, now the caller's
    return S_OK;
}

void Track::destroy() noexcept { conduct_.gone(*this); }

// --- TrackList

HRESULT TrackList::AddTrack(VARIANT key, VARIANT item) noexcept {
    refs_.touch();
    // No record is made here; the conduct does its own recording, and an entry it wants to hold on
    // to goes through keep.
    return guarded([&] { return conduct_.addTrack(*this, key, item); });
}

HRESULT TrackList::keep(const VARIANT& key, Track& track) noexcept {
    return guarded([&] {
        UniqueVariant copy;
        const HRESULT hr = VariantCopy(copy.put(), const_cast<VARIANT*>(&key));
        if (FAILED(hr)) return hr;
        // Pushed before the reference is taken: if the vector cannot grow, no reference is left
        // without an entry to drop it. A track kept twice has two entries and two references.
        kept_.push_back(KeptTrack{std::move(copy), &track});
        track.hostTake();  // the list's own reference, given up when the list goes
        return S_OK;
    });
}

void TrackList::destroy() noexcept {
    for (KeptTrack& k : kept_) k.track->hostDrop();
    // A drop above may have freed its track, so the pointers are cleared before a conduct that
    // keeps the list can see them.
    kept_.clear();
    conduct_.gone(*this);
}

// --- MetaInfo

MetaInfo::MetaInfo(Conduct& conduct, int number, TrackList& list) noexcept : HostObject(conduct, number), list_(list) {
    // Counts start at 0, so a new meta-info and its new list each stand at 1 with 1 held by the
    // host, which is balanced.
    hostTake();        // the host's reference
    list_.hostTake();  // the meta-info's reference to its list
}

HRESULT MetaInfo::GetTrackList(ITrackList** list) noexcept {
    refs_.touch();
    Call c = callOn(Op::GetTrackList, Kind::MetaInfo, number_);
    if (!list) {
        c.result = E_POINTER;
    } else {
        // Noted before the next line overwrites what the caller passed in.
        c.outWasNull = *list == nullptr;
        *list = nullptr;
        c.result = conduct_.getTrackListResult();
        // Result and handover are separate choices: the call can fail and still hand back the
        // list, or succeed with null.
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

ULONG TrackFactory::AddRef() noexcept { return static_cast<ULONG>(++count_); }
ULONG TrackFactory::Release() noexcept { return static_cast<ULONG>(--count_); }

HRESULT TrackFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept {
    // Cleared outside create, so the caller finds null even when an allocation fails.
    if (object) *object = nullptr;
    const HRESULT result = guarded([&] { return create(outer, riid, object); });
    // Runs after failures as well, E_OUTOFMEMORY included, but not when there is no out-pointer to
    // change.
    if (object) conduct_.handOver(result, object);
    return result;
}

// A track is made only for an interface it answers, so every track made is one a caller holds.
HRESULT TrackFactory::create(IUnknown* outer, REFIID riid, void** object) {
    Call c;
    c.op = Op::CreateTrack;
    c.kind = Kind::Track;
    // Counted before any check, so refused attempts use up a number too.
    c.attempt = conduct_.countCreation();
    c.aggregated = outer != nullptr;
    c.iid = riid;
    // A null out-pointer outranks aggregation, and both outrank the conduct, which is then not
    // asked.
    c.result = !object ? E_POINTER : outer ? CLASS_E_NOAGGREGATION : conduct_.creationResult(c.attempt);
    if (SUCCEEDED(c.result) && !Track::answersCreation(riid)) c.result = E_NOINTERFACE;
    if (SUCCEEDED(c.result)) {
        // If this throws, the attempt has been counted but no record of it is made.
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

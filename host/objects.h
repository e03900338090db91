// A host's COM objects: tracks, the track list, the meta-info that hands the list out, and the
// track class's factory. They answer the COM calls themselves (queries, reference counts, the
// slots a reader never calls, a track's location, the list a meta-info hands back, the checks of
// a creation) and leave the rest to their host's conduct: what it answers, what it keeps of each
// call, what an entry becomes and what happens to an object once its last reference is gone.
// The tests' recording host (witness/recorder.h) and the tool's streaming host
// (tools/streaming_host.h) are two conducts of these same objects.
//
// The objects are apartment-threaded: their counts are plain, each object is called on the
// thread that made it.
#pragma once

#include <cstddef>
#include <vector>

#include "host/calls.h"
#include "host/values.h"
#include "platform/unique.h"
#include "platform/win.h"
#include "storage/host_interfaces.h"

namespace host {

class Track;
class TrackList;
class MetaInfo;

// What one host does with the calls on its objects. By default a conduct is the plain host: it
// records nothing and answers every operation S_OK, handing the list back; an entry is refused
// (E_NOTIMPL), a track is made on the heap and every object is freed on its final release.
class Conduct {
public:
    // --- What the host is told to answer.
    virtual HRESULT getTrackListResult() const noexcept { return S_OK; }
    // Whether GetTrackList puts the list into its out-pointer (with a reference the caller releases).
    virtual bool handsBackList() const noexcept { return true; }
    virtual HRESULT setTrackLocationResult() const noexcept { return S_OK; }
    // Every creation is counted (the first is 1, 0 when the host counts none); the answer to the
    // attempt, unless it asked for no out-pointer or for aggregation.
    virtual unsigned countCreation() noexcept { return 0; }
    virtual HRESULT creationResult(unsigned attempt) const noexcept;
    // A creation answered: the host may put something else into the caller's out-pointer.
    virtual void handOver(HRESULT result, void** object) noexcept;

    // --- What the host keeps of the calls. Each call but AddTrack is handed over once answered;
    // the location a SetTrackLocation received is copied into its record only when the host keeps
    // the records.
    virtual bool keepsCallRecords() const noexcept { return false; }
    virtual void record(Call call) noexcept;
    // Whether a track keeps the location set on it; a host that only counts its entries does not,
    // and a SetTrackLocation then reads nothing of the string it is given.
    virtual bool keepsLocations() const noexcept { return true; }

    // --- The entries and the objects' lives.
    // What AddTrack does with one entry on a list of this conduct's.
    virtual HRESULT addTrack(TrackList& list, const VARIANT& key, const VARIANT& item);
    // A new track for a creation; std::bad_alloc when none can be had.
    virtual Track& makeTrack();
    // An object after its final release, once it has given up what it held.
    virtual void gone(Track& track) noexcept;
    virtual void gone(TrackList& list) noexcept;
    virtual void gone(MetaInfo& metaInfo) noexcept;

protected:
    ~Conduct() = default;
};

// The reference count of one object, split by holder. The caller's references come from what the
// host handed out and from AddRef; the host's own (the host's meta-info, the meta-info's list,
// the list's kept tracks) are counted apart, so that "balanced" means: the count equals what the
// host itself holds.
class RefCount {
public:
    // A reference the host hands to its caller (creation, GetTrackList).
    void handOut() noexcept;
    // The caller's AddRef, Release and QueryInterface. Each returns the count afterwards.
    LONG addRef() noexcept;
    LONG release() noexcept;
    // The host's own references.
    void hostTake() noexcept;
    LONG hostDrop() noexcept;
    // The object is called: after its final release that is a use after free.
    void touch() noexcept;
    // True once, on the release that brings the count to 0: the object's destruction happens now.
    bool takeFinalRelease() noexcept;

    LONG count() const noexcept { return count_; }
    LONG hostHeld() const noexcept { return hostHeld_; }
    LONG lowest() const noexcept { return lowest_; }
    bool wentBelowZero() const noexcept { return lowest_ < 0; }
    bool usedAfterFinalRelease() const noexcept { return usedAfterFinalRelease_; }
    bool destroyed() const noexcept { return destroyed_; }
    unsigned addRefs() const noexcept { return addRefs_; }
    unsigned releases() const noexcept { return releases_; }
    bool balanced() const noexcept { return count_ == hostHeld_ && !wentBelowZero() && !usedAfterFinalRelease_; }

private:
    LONG decrement() noexcept;

    LONG count_ = 0;
    LONG hostHeld_ = 0;
    LONG lowest_ = 0;
    unsigned addRefs_ = 0;
    unsigned releases_ = 0;
    bool destroyed_ = false;
    bool justDestroyed_ = false;
    bool usedAfterFinalRelease_ = false;
};

// What the three objects a reader holds share: their conduct, their number among their host's
// objects of their kind (for the records), their reference count, and the answers to
// QueryInterface, AddRef and Release. On the final release an object gives up what it held
// (Self::destroy) and goes to its conduct.
template <class Self, class Interface, Kind kKind>
class HostObject : public Interface {
public:
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;

    int number() const noexcept { return number_; }
    const RefCount& references() const noexcept { return refs_; }

    // The host's side: a reference it hands to a caller, and its own.
    void handOut() noexcept { refs_.handOut(); }
    void hostTake() noexcept { refs_.hostTake(); }
    void hostDrop() noexcept;

protected:
    HostObject(Conduct& conduct, int number) noexcept : conduct_(conduct), number_(number) {}
    ~HostObject() = default;

    // One of the slots a reader never calls.
    HRESULT unused(int slot) noexcept;

    Conduct& conduct_;
    int number_;
    RefCount refs_;

private:
    // An AddRef or a Release with the count after it.
    LONG recordCount(Op op, LONG count) noexcept;
};

class Track final : public HostObject<Track, ITrackInfo, Kind::Track> {
public:
    Track(Conduct& conduct, int number) noexcept : HostObject(conduct, number) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    HRESULT STDMETHODCALLTYPE Unused1() noexcept override { return unused(1); }
    HRESULT STDMETHODCALLTYPE SetTrackLocation(BSTR location) noexcept override;

    // The location last set successfully; the null text while none was.
    const Text& location() const noexcept { return location_; }

    // The location of the item when it is a track of a host in this process; the null text for
    // any other item. Asked of the item by a query only these tracks answer; not copied, since
    // the item holds the track for as long as the caller's AddTrack runs.
    static const Text& locationOf(const VARIANT& item);

    // The creation's first query: the interfaces a track is made for, and the caller's reference.
    static bool answersCreation(REFIID riid) noexcept;
    HRESULT answerCreation(REFIID riid, void** object) noexcept;

private:
    friend HostObject;
    void destroy() noexcept;  // a track holds nothing to give up

    Text location_;
};

// What a list keeps of one entry: its own copy of the key (made with VariantCopy) and a reference
// to the track.
struct KeptTrack {
    UniqueVariant key;
    Track* track;
};

class TrackList final : public HostObject<TrackList, ITrackList, Kind::List> {
public:
    TrackList(Conduct& conduct, int number) noexcept : HostObject(conduct, number) {}

    HRESULT STDMETHODCALLTYPE Unused1() noexcept override { return unused(1); }
    HRESULT STDMETHODCALLTYPE Unused2() noexcept override { return unused(2); }
    HRESULT STDMETHODCALLTYPE Unused3() noexcept override { return unused(3); }
    HRESULT STDMETHODCALLTYPE AddTrack(VARIANT key, VARIANT item) noexcept override;

    std::size_t keptCount() const noexcept { return kept_.size(); }
    // The conduct's side: keeps the entry, with a reference to its track, until the list goes.
    HRESULT keep(const VARIANT& key, Track& track) noexcept;

private:
    friend HostObject;
    void destroy() noexcept;  // gives up the kept tracks

    std::vector<KeptTrack> kept_;
};

class MetaInfo final : public HostObject<MetaInfo, IMetaInfo, Kind::MetaInfo> {
public:
    // Takes the host's own reference, and one to its list.
    MetaInfo(Conduct& conduct, int number, TrackList& list) noexcept;

    HRESULT STDMETHODCALLTYPE Unused1() noexcept override { return unused(1); }
    HRESULT STDMETHODCALLTYPE Unused2() noexcept override { return unused(2); }
    HRESULT STDMETHODCALLTYPE GetTrackList(ITrackList** list) noexcept override;

    TrackList& list() const noexcept { return list_; }

private:
    friend HostObject;
    void destroy() noexcept;  // gives up the list

    TrackList& list_;
};

// The track class's factory, registered with the COM runtime for as long as its owner lives;
// its count keeps nothing alive.
class TrackFactory final : public IClassFactory {
public:
    explicit TrackFactory(Conduct& conduct) noexcept : conduct_(conduct) {}
    TrackFactory(const TrackFactory&) = delete;
    TrackFactory& operator=(const TrackFactory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override;

private:
    HRESULT create(IUnknown* outer, REFIID riid, void** object);

    Conduct& conduct_;
    LONG count_ = 0;
};

}  // namespace host

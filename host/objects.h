// The host's COM objects: tracks, the track list and the meta-info object that hands it out.
// Each counts its references and tells the recorder about every call. None is ever freed while
// its recorder lives: a reference given up once too often is written down, not a use after free.
#pragma once

#include <vector>

#include "host/records.h"
#include "platform/unique.h"
#include "platform/win.h"
#include "storage/host_interfaces.h"

namespace host {

class Recorder;

// The reference count of one object, split by holder. The caller's references come from what the
// host handed out and from AddRef; the host's own (the session's meta-info, the meta-info's
// list, the list's kept tracks) are counted apart, so that "balanced" means: the count equals
// what the host itself holds.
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
    // An object given up at birth (its first query failed).
    void destroyAtBirth() noexcept { destroyed_ = true; }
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

class Track final : public ITrackInfo {
public:
    Track(Recorder& recorder, int number) noexcept : recorder_(recorder), number_(number) {}
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;
    HRESULT STDMETHODCALLTYPE Unused1() noexcept override;
    HRESULT STDMETHODCALLTYPE SetTrackLocation(BSTR location) noexcept override;

    int number() const noexcept { return number_; }
    const RefCount& references() const noexcept { return refs_; }
    // The location last set successfully; the null text while none was.
    const Text& location() const noexcept { return location_; }

    // The host's side: the creation's first query, and the list's reference while it keeps the track.
    HRESULT answerCreation(REFIID riid, void** object) noexcept;
    void keep() noexcept { refs_.hostTake(); }
    void drop() noexcept;

private:
    Recorder& recorder_;
    int number_;
    RefCount refs_;
    Text location_;
};

// What a list keeps of one AddTrack: its own copy of the key (made with VariantCopy) and a
// reference to the track.
struct KeptTrack {
    UniqueVariant key;
    Track* track;
};

class TrackList final : public ITrackList {
public:
    TrackList(Recorder& recorder, int number) noexcept : recorder_(recorder), number_(number) {}
    TrackList(const TrackList&) = delete;
    TrackList& operator=(const TrackList&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;
    HRESULT STDMETHODCALLTYPE Unused1() noexcept override;
    HRESULT STDMETHODCALLTYPE Unused2() noexcept override;
    HRESULT STDMETHODCALLTYPE Unused3() noexcept override;
    HRESULT STDMETHODCALLTYPE AddTrack(VARIANT key, VARIANT item) noexcept override;

    int number() const noexcept { return number_; }
    const RefCount& references() const noexcept { return refs_; }
    std::size_t keptCount() const noexcept { return kept_.size(); }

    // The host's side: the reference the meta-info holds, and the one it hands to a caller.
    void hostTake() noexcept { refs_.hostTake(); }
    void hostDrop() noexcept;
    void handOut() noexcept { refs_.handOut(); }

private:
    HRESULT keep(const VARIANT& key, Track& track) noexcept;
    void destroy() noexcept;

    Recorder& recorder_;
    int number_;
    RefCount refs_;
    std::vector<KeptTrack> kept_;
};

class MetaInfo final : public IMetaInfo {
public:
    MetaInfo(Recorder& recorder, int number, TrackList& list) noexcept;
    MetaInfo(const MetaInfo&) = delete;
    MetaInfo& operator=(const MetaInfo&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;
    HRESULT STDMETHODCALLTYPE Unused1() noexcept override;
    HRESULT STDMETHODCALLTYPE Unused2() noexcept override;
    HRESULT STDMETHODCALLTYPE GetTrackList(ITrackList** list) noexcept override;

    int number() const noexcept { return number_; }
    const RefCount& references() const noexcept { return refs_; }
    TrackList& list() const noexcept { return list_; }

    // The host's own reference, taken at construction for the session; dropping it destroys the
    // meta-info, which gives up its list.
    void hostDrop() noexcept;

private:
    void destroy() noexcept;

    Recorder& recorder_;
    int number_;
    RefCount refs_;
    TrackList& list_;
};

// How every track factory answers a creation, so that a test can show a reader a factory that
// misbehaves. Until a test sets it otherwise: AsMade.
enum class CreationAnswer {
    AsMade,               // as the recorder made it
    FailureWithPointer,   // a failed creation hands back a pointer all the same, to a decoy
    SuccessWithoutTrack,  // a creation that succeeds hands back no pointer (the track made goes again)
};
void answerTrackCreations(CreationAnswer answer) noexcept;
// The calls made on the decoy since answerTrackCreations was last called: a reader makes none.
unsigned decoyCalls() noexcept;

// The track class's factory, registered with the COM runtime for as long as its owner lives;
// its count keeps nothing alive.
class TrackFactory final : public IClassFactory {
public:
    explicit TrackFactory(Recorder& recorder) noexcept : recorder_(recorder) {}
    TrackFactory(const TrackFactory&) = delete;
    TrackFactory& operator=(const TrackFactory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) noexcept override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override;

private:
    Recorder& recorder_;
    LONG count_ = 0;
};

}  // namespace host

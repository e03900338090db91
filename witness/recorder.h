// The witness: a host that records every call a reader makes on it, in order and with its
// arguments, counts every reference, and answers as it has been told to. It owns all the objects
// it hands out and frees none of them while it lives.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/objects.h"
#include "host/records.h"
#include "platform/win.h"
#include "witness/track_pool.h"

namespace witness {

// The witness is a host made of the host core: its names are the core's.
using namespace host;

// Whether GetTrackList puts a list into its out-pointer (with a reference the caller releases).
enum class Handover { List, NoList };

// How every recorder's factory answers a creation, so that a test can show a reader a factory
// that misbehaves. Until a test sets it otherwise: AsMade.
enum class CreationAnswer {
    AsMade,               // as the recorder made it
    FailureWithPointer,   // a failed creation hands back a pointer all the same, to a decoy
    SuccessWithoutTrack,  // a creation that succeeds hands back no pointer (the track made goes again)
};
void answerTrackCreations(CreationAnswer answer) noexcept;
// The calls made on the decoy since answerTrackCreations was last called: a reader makes none.
unsigned decoyCalls() noexcept;

// The objects' conduct: every call recorded, every object kept until the recorder goes.
class Recorder : public Conduct {
public:
    Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    // The host gives up its own references: each meta-info its list, each list its tracks.
    ~Recorder();

    // --- What a reader is given. The host keeps its own reference; the caller gets none.
    IMetaInfo* metaInfo(std::size_t number = 0) const noexcept;
    // The meta-info as Load receives it (the type library declares it a pointer to a LONG).
    LONG* loadArgument(std::size_t number = 0) const noexcept;
    // Another meta-info with a list of its own; returns its number.
    std::size_t addMetaInfo();

    // --- How the host answers; set before a load.
    void answerGetTrackList(HRESULT result, Handover list) noexcept;
    void failGetTrackList(HRESULT result, Handover list = Handover::NoList) noexcept;
    // Every creation from the given attempt on fails with result. Attempts are counted from the
    // recorder's first (1); 0 disarms.
    void failTrackCreation(HRESULT result, unsigned fromAttempt = 1) noexcept;
    void failSetTrackLocation(HRESULT result) noexcept;
    // AddTrack answers result and keeps nothing.
    void failAddTrack(HRESULT result) noexcept;

    // Whether calls are written down (the default). A benchmark of a huge playlist turns it off:
    // the objects still count their references and the lists still keep what they are given,
    // but calls(), trace() and the entries are then empty.
    void keepCallRecords(bool keep) noexcept { keepCalls_ = keep; }

    // --- What happened.
    const std::deque<Call>& calls() const noexcept { return calls_; }
    // One line per call: the host's operations only, or with QueryInterface, AddRef and Release.
    std::vector<std::string> trace() const;
    std::vector<std::string> fullTrace() const;
    std::size_t count(Op op) const noexcept;
    // The entries the lists kept, in the order they were added.
    Entries entries() const;
    // Every AddTrack call as an entry, kept or not.
    Entries offeredEntries() const;
    std::size_t creationAttempts() const noexcept { return attempts_; }
    std::size_t tracksCreated() const noexcept { return tracks_.size(); }
    const Track& track(std::size_t number) const { return tracks_.at(number); }
    const TrackList& list(std::size_t number = 0) const { return *lists_.at(number); }
    const MetaInfo& metaInfoObject(std::size_t number = 0) const { return *metaInfos_.at(number); }
    // Empty when every reference a caller obtained has been released exactly once: each
    // object's count equals what the host itself holds (a kept track 1, any other track 0, a list
    // 1, a meta-info 1), no count ever went below zero and no object was called after its final
    // release. Otherwise one line for each object that is not, naming its faults.
    std::string imbalance() const;

    // --- The objects' conduct.
    HRESULT getTrackListResult() const noexcept override { return getTrackListResult_; }
    bool handsBackList() const noexcept override { return handover_ == Handover::List; }
    HRESULT setTrackLocationResult() const noexcept override { return setTrackLocationResult_; }
    unsigned countCreation() noexcept override { return ++attempts_; }
    HRESULT creationResult(unsigned attempt) const noexcept override;
    void handOver(HRESULT result, void** object) noexcept override;
    bool keepsCallRecords() const noexcept override { return keepCalls_; }
    void record(Call call) noexcept override;
    // The entry is recorded, answered as told and, unless refused, kept by the list.
    HRESULT addTrack(TrackList& list, const VARIANT& key, const VARIANT& item) override;
    Track& makeTrack() override { return tracks_.add(*this); }
    // Nothing is freed: a call after the final release is written down, not a use after free.
    void gone(Track&) noexcept override {}
    void gone(TrackList&) noexcept override {}
    void gone(MetaInfo&) noexcept override {}

private:
    std::vector<std::string> lines(bool withReferences) const;

    TrackPool tracks_;
    std::vector<std::unique_ptr<TrackList>> lists_;
    std::vector<std::unique_ptr<MetaInfo>> metaInfos_;
    // In blocks, not one run of memory: a 32-bit process can keep a million calls that way.
    std::deque<Call> calls_;
    std::size_t lostCalls_ = 0;
    bool keepCalls_ = true;
    unsigned attempts_ = 0;

    HRESULT getTrackListResult_ = S_OK;
    Handover handover_ = Handover::List;
    HRESULT creationFailure_ = S_OK;
    unsigned failFromAttempt_ = 0;  // 0: creations succeed
    HRESULT setTrackLocationResult_ = S_OK;
    HRESULT addTrackResult_ = S_OK;
};

}  // namespace witness

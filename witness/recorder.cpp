/*
 * Implements a recording host on the host core's objects, which call back into the recorder for
 * their answers and to have their calls noted. Each noted call lands in one queue, and the traces,
 * operation counts and entry lists are all worked out from that queue on request. The check for
 * unbalanced references instead asks the objects themselves, so it works with recording turned
 * off. Answers are set per recorder before a load, except the way creations are handed over, which
 * is one setting for the whole process.
 */
#include "witness/recorder.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace witness {
namespace {

std::string objectLabel(const char* kind, std::size_t number) {
    return std::string(kind) + " " + std::to_string(number);
}

// One line for an object whose references are not balanced, naming each fault.
void describeFaults(std::vector<std::string>& out, const std::string& object, const RefCount& refs) {
    if (refs.balanced()) return;
    // Both counts open the line whichever fault it has: a track with one reference too many reads
    // "track 2: count 1 where the host holds 0", and the other faults are appended.
    std::string line =
        object + ": count " + std::to_string(refs.count()) + " where the host holds " + std::to_string(refs.hostHeld());
    if (refs.wentBelowZero()) line += ", went down to " + std::to_string(refs.lowest());
    if (refs.usedAfterFinalRelease()) line += ", called after its final release";
    out.push_back(line);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& line : lines) s += (s.empty() ? "" : "\n") + line;
    return s;
}

Item itemOf(const VARIANT& item, const Track* track) {
    Item i;
    i.vt = item.vt;
    // punkVal shares its storage with the variant's other values, so it is a pointer only under
    // this type.
    if (item.vt == VT_UNKNOWN) i.pointer = item.punkVal;
    i.track = track ? track->number() : kNoTrack;
    return i;
}

// Shared by all recorders and not reset when one goes, so a test that changes it has to set AsMade
// again.
std::atomic<CreationAnswer> creationAnswer{CreationAnswer::AsMade};
std::atomic<unsigned> decoyCallCount{0};

// What a misbehaving factory hands back with a failure: any call on it is counted, none is served.
class Decoy final : public ITrackInfo {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) noexcept override {
        if (object) *object = nullptr;
        return called(E_NOINTERFACE);
    }
    // Counting only, with no lifetime behind it: the decoy is a static object, so no number of
    // releases can free it.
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
    // Cleared before the new answer takes effect, so that no call on a decoy handed out under that
    // answer is wiped from the count.
    decoyCallCount = 0;
    creationAnswer = answer;
}

unsigned decoyCalls() noexcept { return decoyCallCount.load(); }

Recorder::Recorder() { addMetaInfo(); }

Recorder::~Recorder() {
    // Done in the body, while the call queue and all the objects still exist, because a dropped
    // reference can come back here through the conduct. The members then go in reverse order:
    // meta-infos, lists, tracks.
    for (auto& meta : metaInfos_) meta->hostDrop();
}

IMetaInfo* Recorder::metaInfo(std::size_t number) const noexcept {
    return number < metaInfos_.size() ? metaInfos_[number].get() : nullptr;
}

LONG* Recorder::loadArgument(std::size_t number) const noexcept { return reinterpret_cast<LONG*>(metaInfo(number)); }

std::size_t Recorder::addMetaInfo() {
    const int number = static_cast<int>(metaInfos_.size());
    lists_.reserve(lists_.size() + 1);
    metaInfos_.reserve(metaInfos_.size() + 1);
    // The list comes first because the meta-info is built on a reference to it. Held by
    // unique_ptr, it keeps its address when the vector grows.
    lists_.push_back(std::make_unique<TrackList>(*this, number));
    metaInfos_.push_back(std::make_unique<MetaInfo>(*this, number, *lists_.back()));
    return static_cast<std::size_t>(number);
}

void Recorder::answerGetTrackList(HRESULT result, Handover list) noexcept {
    // The two are independent: a failure can still hand back a list, and S_OK can come without
    // one.
    getTrackListResult_ = result;
    handover_ = list;
}

void Recorder::failGetTrackList(HRESULT result, Handover list) noexcept { answerGetTrackList(result, list); }

void Recorder::failTrackCreation(HRESULT result, unsigned fromAttempt) noexcept {
    creationFailure_ = result;
    failFromAttempt_ = fromAttempt;
}

void Recorder::failSetTrackLocation(HRESULT result) noexcept { setTrackLocationResult_ = result; }

void Recorder::failAddTrack(HRESULT result) noexcept { addTrackResult_ = result; }

std::vector<std::string> Recorder::lines(bool withReferences) const {
    std::vector<std::string> out;
    for (const Call& c : calls_)
        if (withReferences || !isReferenceOp(c.op)) out.push_back(describe(c));
    return out;
}

std::vector<std::string> Recorder::trace() const { return lines(false); }
std::vector<std::string> Recorder::fullTrace() const { return lines(true); }

std::size_t Recorder::count(Op op) const noexcept {
    return static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(), [op](const Call& c) { return c.op == op; }));
}

Entries Recorder::entries() const {
    Entries out;
    for (const Call& c : calls_)
        if (c.op == Op::AddTrack && c.kept) out.push_back(Entry{c.key, c.trackLocation});
    return out;
}

Entries Recorder::offeredEntries() const {
    Entries out;
    for (const Call& c : calls_)
        if (c.op == Op::AddTrack) out.push_back(Entry{c.key, c.trackLocation});
    return out;
}

std::string Recorder::imbalance() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < metaInfos_.size(); ++i)
        describeFaults(out, objectLabel("meta-info", i), metaInfos_[i]->references());
    for (std::size_t i = 0; i < lists_.size(); ++i)
        describeFaults(out, objectLabel("list", i), lists_[i]->references());
    for (std::size_t i = 0; i < tracks_.size(); ++i)
        describeFaults(out, objectLabel("track", i), tracks_.at(i).references());
    // Lost records make the result non-empty even when every reference balances, so an incomplete
    // trace does not pass unnoticed.
    if (lostCalls_) out.push_back(std::to_string(lostCalls_) + " calls not recorded: out of memory");
    return joined(out);
}

HRESULT Recorder::creationResult(unsigned attempt) const noexcept {
    // With failFromAttempt_ at 3, attempts 1 and 2 give S_OK and 3 onwards the failure. Zero needs
    // its own test, since every attempt is >= 0.
    return failFromAttempt_ != 0 && attempt >= failFromAttempt_ ? creationFailure_ : S_OK;
}

void Recorder::handOver(HRESULT result, void** object) noexcept {
    const CreationAnswer answer = creationAnswer.load();
    if (FAILED(result) && answer == CreationAnswer::FailureWithPointer) *object = static_cast<ITrackInfo*>(&decoy);
    // Emptying the pointer before the release leaves the caller null and gives up the reference
    // meant for it, which would otherwise show as an imbalance. The caller still sees success.
    if (SUCCEEDED(result) && answer == CreationAnswer::SuccessWithoutTrack)
        static_cast<IUnknown*>(std::exchange(*object, nullptr))->Release();
}

HRESULT Recorder::addTrack(TrackList& list, const VARIANT& key, const VARIANT& item) {
    Track* track = item.vt == VT_UNKNOWN ? tracks_.find(item.punkVal) : nullptr;
    // The record is made before anything is kept, so that running out of memory keeps nothing.
    Call c;
    c.op = Op::AddTrack;
    c.kind = Kind::List;
    c.object = list.number();
    if (keepCalls_) {
        c.key = Key::received(key);
        c.item = itemOf(item, track);
        if (track) c.trackLocation = track->location();
    }
    HRESULT result = addTrackResult_;
    // A list holds tracks only: anything else in the item is refused.
    if (SUCCEEDED(result)) result = track ? list.keep(key, *track) : E_INVALIDARG;
    if (keepCalls_) {
        c.result = result;
        c.kept = SUCCEEDED(result);
        record(std::move(c));
    }
    return result;
}

void Recorder::record(Call call) noexcept {
    if (!keepCalls_) return;
    // An exception leaving this noexcept function would end the process, so a failed allocation
    // costs one record, which imbalance() reports.
    try {
        calls_.push_back(std::move(call));
    } catch (const std::bad_alloc&) {
        ++lostCalls_;
    }
}

}  // namespace witness

/*
 * Plays a host whose answers are set in advance, keeps the calls made on its objects, and reports
 * them as text, as entries or as a list of reference faults. Lists and meta-infos are made in
 * pairs, the first by the constructor. Calls reach calls_ through record, and the traces, counts
 * and entries are all read back from there, so they stay empty while keepCalls_ is off. The
 * balance report instead reads the objects' own counts, including those of objects past their
 * final release, so the recorder has to keep them in memory.
 */
#include "host/recorder.h"

#include <algorithm>
#include <utility>

#include "host/guarded.h"

namespace host {
namespace {

std::string objectLabel(const char* kind, std::size_t number) {
    return std::string(kind) + " " + std::to_string(number);
}

// One line for an object whose references are not balanced, naming each fault.
void describeFaults(std::vector<std::string>& out, const std::string& object, const RefCount& refs) {
    if (refs.balanced()) return;
    // A GetTrackList reference never released reads "list 0: count 2 where the host holds 1". The
    // two numbers can agree when only a fault added below unbalanced the object.
    std::string line =
        object + ": count " + std::to_string(refs.count()) + " where the host holds " + std::to_string(refs.hostHeld());
    if (refs.wentBelowZero()) line += ", went down to " + std::to_string(refs.lowest());
    if (refs.usedAfterFinalRelease()) line += ", called after its final release";
    out.push_back(line);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    // The break goes before each line but the first, so there is none at the end, and no lines
    // give an empty string.
    for (const std::string& line : lines) s += (s.empty() ? "" : "\n") + line;
    return s;
}

}  // namespace

Recorder::Recorder() { addMetaInfo(); }

Recorder::~Recorder() {
    // A meta-info that reaches 0 here gives up its list, and the list its tracks. This runs in the
    // destructor's body, while the members holding those objects still exist.
    for (auto& meta : metaInfos_) meta->hostDrop();
}

// The pointer is lent without a reference of the caller's own; a number out of range gives null.
IMetaInfo* Recorder::metaInfo(std::size_t number) const noexcept {
    return number < metaInfos_.size() ? metaInfos_[number].get() : nullptr;
}

// Only the pointer's type changes: the address is still that of the IMetaInfo, and no LONG is
// stored there.
LONG* Recorder::loadArgument(std::size_t number) const noexcept { return reinterpret_cast<LONG*>(metaInfo(number)); }

std::size_t Recorder::addMetaInfo() {
    const int number = static_cast<int>(metaInfos_.size());
    lists_.reserve(lists_.size() + 1);
    metaInfos_.reserve(metaInfos_.size() + 1);
    // The list comes first because the meta-info's constructor takes a reference to it. Each
    // object is allocated by itself, so its address holds while the vectors grow.
    lists_.push_back(std::make_unique<TrackList>(*this, number));
    metaInfos_.push_back(std::make_unique<MetaInfo>(*this, number, *lists_.back()));
    return static_cast<std::size_t>(number);
}

void Recorder::answerGetTrackList(HRESULT result, Handover list) noexcept {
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

// The entries the list kept, in call order and with duplicates; offeredEntries adds those that
// were refused.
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
    // Reported even when every object is balanced, since the traces are then incomplete. An empty
    // result therefore means no fault and no lost call.
    if (lostCalls_) out.push_back(std::to_string(lostCalls_) + " calls not recorded: out of memory");
    return joined(out);
}

HRESULT Recorder::createTrack(IUnknown* outer, REFIID riid, void** object) noexcept {
    if (object) *object = nullptr;
    return guarded([&] {
        Call c;
        c.op = Op::CreateTrack;
        c.kind = Kind::Track;
        // Counted before the checks, so a creation refused for its arguments also brings the
        // failing attempt nearer.
        c.attempt = ++attempts_;
        c.aggregated = outer != nullptr;
        c.iid = riid;
        c.result = !object ? E_POINTER : outer ? CLASS_E_NOAGGREGATION : creationResult(c.attempt);
        // makeTrack writes the track's number straight into the record; on a refusal the field
        // keeps its initial value.
        if (SUCCEEDED(c.result)) c.result = makeTrack(riid, object, c.object);
        const HRESULT result = c.result;
        record(std::move(c));
        return result;
    });
}

HRESULT Recorder::creationResult(unsigned attempt) const noexcept {
    // With failFromAttempt_ at 3, attempts 1 and 2 succeed and every one from 3 on fails; 0 turns
    // the failure off.
    return failFromAttempt_ != 0 && attempt >= failFromAttempt_ ? creationFailure_ : S_OK;
}

// A track is made only for an interface it answers, so every track made is one a caller holds.
HRESULT Recorder::makeTrack(REFIID riid, void** object, int& number) {
    // Checked before the track is added, or a refused creation would leave one in tracks_ that
    // nobody holds.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ITrackInfo)) return E_NOINTERFACE;
    Track& track = tracks_.add(*this);
    number = track.number();
    return track.answerCreation(riid, object);
}

void Recorder::record(Call call) noexcept {
    if (!keepCalls_) return;
    try {
        calls_.push_back(std::move(call));
    } catch (const std::bad_alloc&) {
        // An exception leaving this noexcept method would end the process. The loss is counted
        // instead, and the COM call still gives its answer.
        ++lostCalls_;
    }
}

Track* Recorder::trackAt(const void* pointer) const noexcept { return tracks_.find(pointer); }

}  // namespace host

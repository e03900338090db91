#include "tools/streaming_host.h"

#include <atomic>

namespace tool {
namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};
// Whether tracks keep the location set on them: not while a playlist is only counted.
std::atomic<bool> keepLocations{true};

// The tracks: each made on its own, counted while it lives, freed on its final release.
class Tracks final : public host::Conduct {
public:
    host::Track& makeTrack() override {
        host::Track& track = host::Conduct::makeTrack();
        const std::size_t now = ++live;
        for (std::size_t seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {}
        return track;
    }
    void gone(host::Track& track) noexcept override {
        host::Conduct::gone(track);
        --live;
    }
    bool keepsLocations() const noexcept override { return keepLocations; }
};

Tracks tracks;
// One for the process, so its count keeps nothing alive.
host::TrackFactory trackFactory(tracks);

// One playlist's meta-info and list, which hands each entry to the sink and keeps nothing. It goes
// once both are gone, in whichever order: the list with the meta-info, or later when a reader
// still holds it.
class Stream final : public host::Conduct {
public:
    explicit Stream(EntrySink& sink) noexcept : sink_(sink), list_(*this, 0), metaInfo_(*this, 0, list_) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    host::MetaInfo& metaInfo() noexcept { return metaInfo_; }

    HRESULT addTrack(host::TrackList&, const VARIANT& key, const VARIANT& item) override {
        if (!sink_.wantsTexts()) sink_.entry(host::Key(), host::Text());
        else sink_.entry(host::Key::received(key), host::Track::locationOf(item));
        return S_OK;
    }
    void gone(host::TrackList&) noexcept override { oneGone(); }
    void gone(host::MetaInfo&) noexcept override { oneGone(); }

private:
    void oneGone() noexcept {
        if (++gone_ == 2) delete this;
    }

    EntrySink& sink_;
    host::TrackList list_;
    host::MetaInfo metaInfo_;
    int gone_ = 0;
};

}  // namespace

std::size_t liveTracks() noexcept { return live; }
std::size_t peakLiveTracks() noexcept { return peak; }

StreamingHost::StreamingHost() : apartment_(trackFactory) {}

StreamingHost::~StreamingHost() = default;

StreamingHost::Target::Target(EntrySink& sink) : metaInfo_(&(new Stream(sink))->metaInfo()) {
    keepLocations = sink.wantsTexts();
}

StreamingHost::Target::~Target() {
    keepLocations = true;
    metaInfo_->hostDrop();
}

}  // namespace tool

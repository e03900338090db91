// The tool's own host: the host core's objects (host/objects.h) under a conduct that hands
// every entry on the moment AddTrack delivers it and keeps nothing, and frees each object on its
// final release, so that a playlist of any size loads in the same memory. The recording host
// (host/) is the tests' witness; this one is what a user's load runs against.
#pragma once

#include <cstddef>

#include "host/objects.h"
#include "host/track_class_supply.h"
#include "host/values.h"
#include "platform/unique.h"
#include "platform/win.h"
#include "storage/host_interfaces.h"

namespace tool {

// Where the entries go, one call per AddTrack, in the order the reader adds them. location is the
// track's last location set; null text when the item is not a track of this host.
class EntrySink {
public:
    virtual void entry(const host::Key& key, const host::Text& location) = 0;
    // False when only the number of entries counts: tracks then keep no location, and each entry
    // arrives with the null key and text.
    virtual bool wantsTexts() const noexcept { return true; }

protected:
    ~EntrySink() = default;
};

// Tracks alive now and at most since the process began: what the host holds stays this small.
std::size_t liveTracks() noexcept;
std::size_t peakLiveTracks() noexcept;

class StreamingHost {
public:
    // COM initialised on this thread and the track class supplied by its ProgID
    // (host/track_class_supply.h): a load writes no registration and has none to undo.
    StreamingHost();
    StreamingHost(const StreamingHost&) = delete;
    StreamingHost& operator=(const StreamingHost&) = delete;
    ~StreamingHost();

    // The first failure while the host was set up; S_OK when none.
    HRESULT status() const noexcept { return apartment_.status(); }

    // One playlist's meta-info, its list passing each entry to sink. The host's reference is
    // given up when the target goes; the objects go once the reader has released its own.
    class Target {
    public:
        explicit Target(EntrySink& sink);
        Target(const Target&) = delete;
        Target& operator=(const Target&) = delete;
        ~Target();
        // The meta-info as Load receives it (the type library declares it a pointer to a LONG).
        LONG* loadArgument() const noexcept { return reinterpret_cast<LONG*>(static_cast<IMetaInfo*>(metaInfo_)); }

    private:
        host::MetaInfo* metaInfo_;
    };

private:
    host::HostApartment apartment_;
};

}  // namespace tool

// A recording host for the length of one scope, in a host apartment of its own
// (host/track_class_supply.h): COM initialised on this thread, the track class supplied by
// its ProgID, a recorder behind it all. The registry is left as it was found.
//
//     witness::Session host;
//     host.failAddTrack(E_FAIL);
//     load->Load(host.loadArgument());
//     EXPECT_EQ(host.entries(), (host::Entries{{0, "a"}, {1, ""}}));
//     EXPECT_EQ(host.imbalance(), "");
#pragma once

#include "host/objects.h"
#include "host/track_class_supply.h"
#include "platform/win.h"
#include "witness/recorder.h"

namespace witness {

// The witness is a host made of the host core: its names are the core's.
using namespace host;

class Session : public Recorder {
public:
    Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // The first failure while the session was set up (S_OK when none): COM initialisation, or
    // the track class's supply.
    HRESULT status() const noexcept { return apartment_.status(); }

    // Removes the ProgID's mapping to the host's class, so that the ProgID names nothing: for a
    // test alone in its registry. The next session that finds nothing maps it again.
    void makeTrackClassUnavailable() noexcept;

private:
    TrackFactory factory_;
    HostApartment apartment_;
};

}  // namespace witness

// A host for the length of one scope: COM initialised on this thread, the track class registered
// with the COM runtime and its ProgID in the registry, a recorder behind it all. Everything is
// undone, in reverse order, when the session ends.
//
//     host::Session host;
//     host.failAddTrack(E_FAIL);
//     load->Load(host.loadArgument());
//     EXPECT_EQ(host.entries(), (host::Entries{{0, "a"}, {1, ""}}));
//     EXPECT_EQ(host.imbalance(), "");
#pragma once

#include "host/objects.h"
#include "host/recorder.h"
#include "platform/unique.h"
#include "platform/win.h"

namespace host {

// The host's own track class, and the ProgID the readers create it by.
inline constexpr CLSID kTrackClassId = {0x6912238E, 0xE397, 0x42E9, {0x99, 0x34, 0x2C, 0xCE, 0x1B, 0xE0, 0xF2, 0x5A}};
inline constexpr char kTrackClassIdText[] = "{6912238E-E397-42E9-9934-2CCE1BE0F25A}";

class Session : public Recorder {
public:
    Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // The first failure while the session was set up (S_OK when none): COM initialisation, the
    // class registration or the ProgID's registry entry.
    HRESULT status() const noexcept { return status_; }

    // Removes the ProgID's registry entry: from now on the track class cannot be found by name.
    void makeTrackClassUnavailable() noexcept;

private:
    // The ProgID's key with its CLSID subkey, below HKEY_CLASSES_ROOT; where that is refused
    // (a user without the right to write the machine's classes), below
    // HKEY_CURRENT_USER\Software\Classes. Wine's CLSIDFromProgID reads only the first. Sessions
    // on several threads at once share one entry: it goes with the last of them.
    class ProgIdEntry {
    public:
        ProgIdEntry() noexcept;
        ProgIdEntry(const ProgIdEntry&) = delete;
        ProgIdEntry& operator=(const ProgIdEntry&) = delete;
        ~ProgIdEntry() { release(); }
        HRESULT result() const noexcept { return result_; }
        // Removes the entry now, for every session, and gives up this one's hold.
        void remove() noexcept;

    private:
        void release() noexcept;

        bool held_ = false;
        HRESULT result_;
    };

    void noteFailure(HRESULT hr) noexcept;

    ComApartment apartment_;
    TrackFactory factory_;
    ClassObjectRegistration registration_;
    ProgIdEntry progId_;
    HRESULT status_ = S_OK;
};

}  // namespace host

// The host's track class, supplied by its ProgID for the length of a scope without a trace in the
// registry. The class object is registered with the COM runtime for the process under the host's
// own class identifier and under the one "Merlath.TrackInfo" names, which the runtime looks up
// before the registry. Where the ProgID resolves (the host is installed) nothing is written.
// Where a key of the ProgID is there but names no class, nothing is written and the supply fails
// with kProgIdNamesNoClass: the host's registration is broken, and mending it is not ours to do.
// Where the ProgID is not there at all, the supply maps it to the host's class with ordinary keys
// for as long as some run needs it (host/live_runs.h): the last run to end removes the mapping,
// and the next run removes one that a killed run left. A mapping is taken for ours only while it
// holds exactly what a run writes, so a host that registers its ProgID meanwhile keeps it.
#pragma once

#include <optional>

#include "host/live_runs.h"
#include "platform/unique.h"
#include "platform/win.h"

namespace host {

// The host's own track class.
inline constexpr CLSID kTrackClassId = {0x6912238E, 0xE397, 0x42E9, {0x99, 0x34, 0x2C, 0xCE, 0x1B, 0xE0, 0xF2, 0x5A}};
inline constexpr OLECHAR kTrackClassIdText[] = OLESTR("{6912238E-E397-42E9-9934-2CCE1BE0F25A}");

// A key of the ProgID is there but names no class.
inline constexpr HRESULT kProgIdNamesNoClass = REGDB_E_INVALIDVALUE;

class TrackClassSupply {
public:
    // COM must be initialised on this thread (else CO_E_NOTINITIALIZED, and nothing is written);
    // classObject outlives the supply.
    explicit TrackClassSupply(IUnknown& classObject) noexcept;
    TrackClassSupply(const TrackClassSupply&) = delete;
    TrackClassSupply& operator=(const TrackClassSupply&) = delete;
    // The last run to end removes the mapping.
    ~TrackClassSupply();

    // The first failure: a class registration, a ProgID that names nothing, or the first write of
    // a mapping that failed.
    HRESULT result() const noexcept { return result_; }

    // Removes the mapping, wherever it holds exactly what a run writes, so that the ProgID names
    // nothing: for a test alone in its registry. Anything else is left as it is.
    static void removeOwnMapping() noexcept;

private:
    HRESULT supplyNamedClass(IUnknown& classObject) noexcept;

    ClassObjectRegistration own_;
    LiveRun run_;
    std::optional<ClassObjectRegistration> named_;  // when the ProgID names another class
    HRESULT result_;
};

// Where a host runs for the length of a scope: COM initialised on this thread, then the track
// class supplied by its ProgID through the host's factory (which outlives it). The class
// registrations are revoked, in reverse order, when it ends.
class HostApartment {
public:
    explicit HostApartment(IUnknown& trackFactory) noexcept;
    HostApartment(const HostApartment&) = delete;
    HostApartment& operator=(const HostApartment&) = delete;

    // The first failure while the host was set up (S_OK when none): COM initialisation, or the
    // track class's supply.
    HRESULT status() const noexcept { return FAILED(com_.result()) ? com_.result() : supply_.result(); }

private:
    ComApartment com_;
    TrackClassSupply supply_;
};

}  // namespace host

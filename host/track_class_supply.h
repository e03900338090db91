// The host's track class, supplied by its ProgID for the length of a scope without changing a
// registration the host does not own. The class object is registered with the COM runtime for
// the process under the host's own class identifier and under the one "Merlath.TrackInfo" names,
// which the runtime looks up before the registry. Where the ProgID names nothing, the mapping to
// the host's class is made once, as a volatile key that nothing saves, and is never removed:
// runs that overlap agree on it, and a run that is killed leaves nothing to undo.
#pragma once

#include <optional>

#include "platform/unique.h"
#include "platform/win.h"

namespace host {

// The host's own track class.
inline constexpr CLSID kTrackClassId = {0x6912238E, 0xE397, 0x42E9, {0x99, 0x34, 0x2C, 0xCE, 0x1B, 0xE0, 0xF2, 0x5A}};
inline constexpr OLECHAR kTrackClassIdText[] = OLESTR("{6912238E-E397-42E9-9934-2CCE1BE0F25A}");

class TrackClassSupply {
public:
    // COM must be initialised on this thread; classObject outlives the supply.
    explicit TrackClassSupply(IUnknown& classObject) noexcept;
    TrackClassSupply(const TrackClassSupply&) = delete;
    TrackClassSupply& operator=(const TrackClassSupply&) = delete;

    // The first failure: a class registration, or a ProgID that names nothing and cannot be mapped.
    HRESULT result() const noexcept { return result_; }

    // Removes the mapping the host made, so that the ProgID names nothing: only for a test
    // program, alone in its registry (the stand-in's memory, a Wine prefix of its own). A
    // mapping to any other class is left as it is.
    static void removeOwnMapping() noexcept;

private:
    HRESULT registerNamedClass(IUnknown& classObject) noexcept;

    ClassObjectRegistration own_;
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

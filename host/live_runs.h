// The runs that need the host's ProgID mapped: each one joins while it supplies the track class
// and leaves when it ends, and the last to leave removes the mapping. Every look at the mapping
// and every change of it is made under one lock that runs side by side share.
//
// On Windows both are named kernel objects of the session, so that runs in every process, of
// either bitness, agree: a mutex for the lock and an event that each run holds open while it
// lives. The system closes a killed run's handles, so a killed run leaves the count as if it had
// ended, and a mutex its owner left is handed on as abandoned. Natively the mapping lives in the
// stand-in's memory for the process alone (host/track_class_supply.cpp), so the runs counted are
// the process's own.
#pragma once

#include "platform/win.h"

namespace host {

class MappingLock {
public:
    // Waits for the lock; result() says whether it was taken.
    MappingLock() noexcept;
    MappingLock(const MappingLock&) = delete;
    MappingLock& operator=(const MappingLock&) = delete;
    ~MappingLock();

    HRESULT result() const noexcept { return result_; }
    // Whether the run that held it last ended without giving it up (killed in the middle of a
    // change of the mapping).
    bool abandoned() const noexcept { return abandoned_; }

private:
#ifdef _WIN32
    HANDLE mutex_ = nullptr;
#endif
    HRESULT result_ = S_OK;
    bool abandoned_ = false;
};

// One run's place among the live runs; joined and left under the lock.
class LiveRun {
public:
    LiveRun() noexcept = default;
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;
    ~LiveRun() { leave(); }

    HRESULT join() noexcept;
    // Gives up the run's place (again: nothing); true when no run is left.
    bool leave() noexcept;

private:
#ifdef _WIN32
    HANDLE presence_ = nullptr;
#endif
    bool joined_ = false;
};

}  // namespace host

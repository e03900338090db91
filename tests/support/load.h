// Loading a playlist through a fresh host and a fresh storage object of either reader, and what came of it.
#pragma once

#include <functional>
#include <string>

#include "m3u/m3u_format.h"
#include "platform/test_hooks.h"
#include "storage/metastorage.h"
#include "support/files.h"
#include "support/text.h"
#include "witness/session.h"

struct Outcome {
    HRESULT result = E_UNEXPECTED;
    host::Entries entries;  // what the list kept
    host::Entries offered;  // every AddTrack call
    std::size_t creationAttempts = 0;
    std::size_t getTrackListCalls = 0;
    std::string imbalance;  // empty when every reference was released exactly once
};

// `loads` loads through one storage object and one host; the result is the last load's.
template <class Format>
Outcome loadThrough(const BSTR location, const std::function<void(witness::Session&)>& configure = {}, int loads = 1) {
    witness::Session host;
    Outcome outcome;
    if (host.status() != S_OK) return outcome;
    MetaStorage<Format> storage;
    if (FAILED(storage.initialise()) || FAILED(storage.setLocation(location))) return outcome;
    if (configure) configure(host);  // last, so that armed faults reach the load alone
    for (int i = 0; i < loads; ++i) outcome.result = storage.load(host.loadArgument());
    test_hooks::reset();  // what the host does afterwards is not the reader's to fail
    outcome.entries = host.entries();
    outcome.offered = host.offeredEntries();
    outcome.creationAttempts = host.creationAttempts();
    outcome.getTrackListCalls = host.count(host::Op::GetTrackList);
    outcome.imbalance = host.imbalance();
    return outcome;
}

// Writes `bytes` as a playlist and loads it.
template <class Format>
Outcome loadPlaylist(const std::string& bytes, const std::function<void(witness::Session&)>& configure = {},
                     const char* name = "list.m3u", int loads = 1) {
    TempFolder folder;
    UniqueBstr location = ansiBstr(folder.write(name, bytes));
    return loadThrough<Format>(location.get(), configure, loads);
}

inline Outcome loadM3U(const std::string& bytes, const std::function<void(witness::Session&)>& configure = {}) {
    return loadPlaylist<M3UFormat>(bytes, configure);
}

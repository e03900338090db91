// Loading a playlist through a fresh host and a fresh storage object of either reader, and what came of it.
#pragma once

#include <functional>
#include <string>

#include "m3u/m3u_format.h"
#include "platform/test_hooks.h"
#include "platform/unique.h"
#include "storage/interfaces.h"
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

// A load through a storage object's COM interfaces, as a host makes it: the object asked for
// IInfoStorage and IMetaInfoLoad, the location set, the playlist loaded into the host, both
// interfaces released. Load is called whenever both interfaces were had, whatever SetLocation
// answered, as a host that does not look at the answer calls it.
struct ComLoad {
    HRESULT query = E_UNEXPECTED;  // both interfaces asked for
    HRESULT setLocation = E_UNEXPECTED;
    HRESULT load = E_UNEXPECTED;
    std::string imbalance;  // the host's, once both interfaces are released

    // The first step that failed ("QueryInterface", "SetLocation", "Load"), and its result.
    const char* failedStep() const {
        if (FAILED(query)) return "QueryInterface";
        if (FAILED(setLocation)) return "SetLocation";
        if (FAILED(load)) return "Load";
        return nullptr;
    }
    HRESULT failure() const { return FAILED(query) ? query : FAILED(setLocation) ? setLocation : load; }
};

// How the load step is taken: by default Load with the host's argument; a caller that watches or
// times the call alone passes its own.
using LoadStep = std::function<HRESULT(IMetaInfoLoad& load, witness::Session& host)>;

// Loads through `object`, which keeps the reference its caller holds.
inline ComLoad loadThroughCom(IUnknown& object, const BSTR location, witness::Session& host,
                              const LoadStep& step = {}) {
    ComLoad outcome;
    {
        ComPtr<IInfoStorage> info;
        ComPtr<IMetaInfoLoad> load;
        outcome.query = object.QueryInterface(IID_IInfoStorage, info.putVoid());
        if (SUCCEEDED(outcome.query)) outcome.query = object.QueryInterface(IID_IMetaInfoLoad, load.putVoid());
        if (SUCCEEDED(outcome.query)) outcome.setLocation = info->SetLocation(location);
        if (SUCCEEDED(outcome.query)) outcome.load = step ? step(*load.get(), host) : load->Load(host.loadArgument());
    }
    outcome.imbalance = host.imbalance();
    return outcome;
}

// What makes a storage object a PLS reader: its initial location, its location test, its
// results, and the reading of PLS playlists through the profile reader.
#pragma once

#include "platform/win.h"
#include "storage/entry_cycle.h"
#include "storage/shared_string.h"

struct PLSFormat {
    // The most indices one load visits, whatever the file says: the highest key present bounds
    // the walk, but one key "File99999999" of a few bytes would still ask for a hundred million
    // host tracks, each index costing its creation. No real playlist comes near this many.
    static constexpr UINT kMaxEntries = 4194304;

    // A new object holds no location, which Load refuses until one is set.
    static SharedString initialLocation() { return SharedString(); }

    // No location or a null string is refused; a string of length zero passes.
    static bool locationAccepted(const SharedString& location) noexcept { return location.bstr() != nullptr; }

    // The host's code is passed on unchanged.
    static HRESULT trackListFailure(HRESULT hostResult) noexcept { return hostResult; }

    // A failure ends the load and is reported; the entries already added stay.
    static HRESULT raisedFailure(HRESULT raised) noexcept { return raised; }

    // The number of indices to visit: the count the file gives, but none past the highest index
    // whose key the section holds, since those could never publish an entry (a file of a few
    // bytes could otherwise ask for billions of host tracks), and none past kMaxEntries. A count
    // above the largest signed 32-bit number, which is what a negative "NumberOfEntries" reads
    // as, is refused: it is no count, and the key names "File%d" gives past that number are
    // negative.
    static UINT visitedIndices(UINT fileCount, UINT highestKey) noexcept;

    // Visits File1 .. File<NumberOfEntries> of section "playlist", up to the last such key the
    // section holds; each value that is not empty is one entry, keyed by its own text.
    static void read(EntryCycle& entries, const SharedString& location);
};

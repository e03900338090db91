// What makes a storage object a PLS reader: its initial location, its location test, its
// results, and the reading of PLS playlists through the profile reader.
#pragma once

#include "platform/win.h"
#include "storage/entry_cycle.h"
#include "storage/shared_string.h"

struct PLSFormat {
    // The most indices one load visits. A count is a number in the file, so without a bound a
    // playlist of a few bytes could make the reader create billions of host tracks; no real
    // playlist comes near this many entries.
    static constexpr UINT kMaxEntries = 4194304;

    // A new object holds no location, which Load refuses until one is set.
    static SharedString initialLocation() { return SharedString(); }

    // No location or a null string is refused; a string of length zero passes.
    static bool locationAccepted(const SharedString& location) noexcept { return location.bstr() != nullptr; }

    // The host's code is passed on unchanged.
    static HRESULT trackListFailure(HRESULT hostResult) noexcept { return hostResult; }

    // A failure ends the load and is reported; the entries already added stay.
    static HRESULT raisedFailure(HRESULT raised) noexcept { return raised; }

    // The number of indices to visit for the count the file gives: a count above the largest
    // signed 32-bit number (what a negative "NumberOfEntries" reads as) is refused, a larger
    // positive one is held to kMaxEntries.
    static UINT boundedCount(UINT fileCount) noexcept;

    // Visits File1 .. File<NumberOfEntries> of section "playlist"; each value that is not empty
    // is one entry, keyed by its own text.
    static void read(EntryCycle& entries, const SharedString& location);
};

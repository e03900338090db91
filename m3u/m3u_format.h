// What makes a storage object an M3U reader: its initial location, its location test, its
// results, and the reading of M3U and XPL playlists line by line.
#pragma once

#include "platform/win.h"
#include "storage/entry_cycle.h"
#include "storage/shared_string.h"

struct M3UFormat {
    // A new object holds a string of length zero, which Load refuses until a location is set.
    static SharedString initialLocation() { return SharedString::fromWide(OLESTR("")); }

    // Only a string of length zero is refused; a null string passes and names no file.
    static bool locationAccepted(const SharedString& location) noexcept { return !location.equalsEmptyString(); }

    // The host's code is not passed on.
    static HRESULT trackListFailure(HRESULT) noexcept { return E_FAIL; }

    // A failure while reading ends the reading; the entries already added stay, and Load succeeds.
    static HRESULT raisedFailure(HRESULT) noexcept { return S_OK; }

    // Every piece of the file is one entry; a piece whose first byte is "#" is a comment and is
    // not published. Published entries are keyed 0, 1, 2, ... in order.
    static void read(EntryCycle& entries, const SharedString& location);
};

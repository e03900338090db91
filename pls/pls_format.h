// What makes a storage object a PLS reader: its initial location, its location test, its
// results, and the reading of PLS playlists through the profile reader.
#pragma once

#include "platform/win.h"
#include "storage/entry_cycle.h"
#include "storage/shared_string.h"

struct PLSFormat {
    // The most track creations one load spends on indices without a value. Each index is visited
    // with its whole cycle, the track created before the value is read, so an index without a
    // value costs the host a track it never gets; a count of a few bytes ("NumberOfEntries=
    // 99999999") would otherwise buy a hundred million of them. Once these are spent, an index
    // without a value is skipped without a creation and the walk goes straight to the next index
    // whose "File" key the section holds: every entry of the file is still published, and no file
    // costs more than its "File" keys and this many creations. A real playlist has few gaps, if any.
    static constexpr UINT kCreationsWithoutValue = 1024;

    // The one value buffer of a load: 260 bytes of text and the NUL. A longer value reaches the
    // track and the key cut to its first 260 bytes, as the profile reading cuts it.
    static constexpr DWORD kValueBytes = 261;

    // A new object holds no location, which Load refuses until one is set.
    static SharedString initialLocation() { return SharedString(); }

    // No location or a null string is refused; a string of length zero passes.
    static bool locationAccepted(const SharedString& location) noexcept { return location.bstr() != nullptr; }

    // The host's code is passed on unchanged.
    static HRESULT trackListFailure(HRESULT hostResult) noexcept { return hostResult; }

    // A failure raised inside the load (memory, a code-page conversion, a VariantClear) ends the
    // load and is reported; the entries already added stay.
    static HRESULT raisedFailure(HRESULT raised) noexcept { return raised; }

    // Visits File1 .. File<NumberOfEntries> of section "playlist" within the budget above; each
    // value that is not empty is one entry, keyed by its own text. A track that cannot be created
    // for an entry ends the load; the entries before it stay.
    static void read(EntryCycle& entries, const SharedString& location);

    // The order in which read() visits the indices 1 .. count, apart from the reading: every index
    // with its whole cycle (walk.visit(index), which says whether the index held a value) while the
    // creations spent on indices without a value stay within kCreationsWithoutValue; once they
    // are spent, only the indices with a value (walk.visitIfValue(index), reading first), each
    // found from the one before by walk.nextWithValue(index), 0 when there is none.
    template <class Walk>
    static void walkIndices(UINT count, Walk& walk) {
        UINT creationsLeft = kCreationsWithoutValue;
        for (UINT index = 1; index != 0 && index <= count;) {
            if (creationsLeft != 0) {
                if (!walk.visit(index)) --creationsLeft;
                ++index;  // at most 2^31: no wrap
            } else {
                walk.visitIfValue(index);
                index = walk.nextWithValue(index);
            }
        }
    }
};

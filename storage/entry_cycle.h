// The per-entry cycle that both readers run for every entry they visit: create a host track,
// and for a published entry set its location and hand it to the list under the reader's key.
// Whatever happens, the entry ends holding no reference to its track.
#pragma once

#include <utility>

#include "platform/com_error.h"
#include "platform/unique.h"
#include "platform/win.h"
#include "storage/host_interfaces.h"

// Raised by the cycle when an entry to publish has no track: carries the creation's failure. A
// reader that ends its load there without reporting it catches this; any other catch of a
// ComError sees it as one.
class TrackNotCreated final : public ComError {
public:
    using ComError::ComError;
};

class EntryCycle {
public:
    explicit EntryCycle(ITrackList& list) noexcept : list_(list) {}

    // One entry. `readText()` runs once the track exists and gives the entry's narrow text, or
    // null when the entry is not published; `makeKey(key, text)` fills the key of a published
    // entry. A published entry without a track raises TrackNotCreated.
    template <class ReadText, class MakeKey>
    void run(ReadText&& readText, MakeKey&& makeKey) {
        Track track = createTrack();
        const char* text = readText();
        if (!text) return;  // not published: the track, if any, is released here
        if (!track.pointer) throw TrackNotCreated(track.created);

        setLocation(*track.pointer.get(), text);
        UniqueVariant item;
        item.attachUnknown(track.pointer.detach());  // the item takes over the creation's reference
        UniqueVariant key;
        makeKey(key, text);
        addToList(key, item);
    }

private:
    struct Track {
        ComPtr<ITrackInfo> pointer;
        HRESULT created;
    };

    static Track createTrack() noexcept;
    static void setLocation(ITrackInfo& track, const char* text);
    void addToList(UniqueVariant& key, UniqueVariant& item);

    ITrackList& list_;
};

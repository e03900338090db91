#include "storage/entry_cycle.h"

#include "platform/text.h"

// The ProgID is looked up afresh for every entry: the host may register or replace its track
// class at any time.
EntryCycle::Track EntryCycle::createTrack() noexcept {
    Track track{ComPtr<ITrackInfo>(), S_OK};
    CLSID trackClass;
    track.created = CLSIDFromProgID(kTrackProgId, &trackClass);
    if (FAILED(track.created)) return track;
    track.created = CoCreateInstance(trackClass, nullptr, kTrackClassContext, IID_ITrackInfo, track.pointer.putVoid());
    if (SUCCEEDED(track.created) && !track.pointer) track.created = E_NOINTERFACE;
    // A failed creation hands over nothing: whatever it left in the out-pointer is not ours to
    // release, so it is dropped.
    if (FAILED(track.created)) (void)track.pointer.detach();
    return track;
}

void EntryCycle::setLocation(ITrackInfo& track, const char* text) {
    UniqueBstr location = bstrFromNarrow(text);
    track.SetTrackLocation(location.get());  // the host's answer is not examined
}

void EntryCycle::addToList(UniqueVariant& key, UniqueVariant& item) {
    list_.AddTrack(key.get(), item.get());  // the list copies what it keeps; its answer is not examined
    key.clear();
    item.clear();  // releases the track, which the list holds on its own if it kept it
}

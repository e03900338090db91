// One call a reader makes on a host's objects, with the arguments as they arrived: what an object
// hands its host's conduct once it has answered (host/objects.h).
#pragma once

#include "host/values.h"
#include "platform/win.h"

namespace host {

// The item of an AddTrack call as it arrived: its type and, for VT_UNKNOWN, which of this host's
// tracks its pointer is (by identity), or kNoTrack when it is none of them.
inline constexpr int kNoTrack = -1;
struct Item {
    VARTYPE vt = VT_EMPTY;
    int track = kNoTrack;
    const void* pointer = nullptr;
};

enum class Op {
    GetTrackList,
    CreateTrack,  // IClassFactory::CreateInstance of the track class
    SetTrackLocation,
    AddTrack,
    Unused,  // one of the operations a reader never calls
    QueryInterface,
    AddRef,
    Release,
};
enum class Kind { MetaInfo, List, Track, None };

// One call, with the fields its operation fills.
struct Call {
    Op op = Op::Unused;
    Kind kind = Kind::None;  // the object called (for CreateTrack: the track made, if any)
    int object = -1;         // its number among the objects of its kind
    HRESULT result = S_OK;   // what the host answered
    LONG count = 0;          // AddRef, Release: the object's count afterwards (below 0 when over-released)
    // GetTrackList: whether the out-pointer was null on entry, and the list handed back.
    bool outWasNull = false;
    int list = -1;
    // CreateTrack: the attempt's number (1: the first), aggregation and interface asked for.
    unsigned attempt = 0;
    bool aggregated = false;
    // CreateTrack, QueryInterface: the interface asked for. Unused: the operation's slot.
    IID iid{};
    int slot = 0;
    // SetTrackLocation: the string received.
    Text location;
    // AddTrack: the key and the item received, and the location the item's track had then.
    Key key;
    Item item;
    Text trackLocation;
    bool kept = false;
};

}  // namespace host

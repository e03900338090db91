/*
 * Turns a recorded call into one line of text. describe chooses the wording by the call's op and
 * leaves interface identifiers, items and result codes to the helpers above it. How a result shows
 * depends on the op: GetTrackList and QueryInterface print it every time, SetTrackLocation and
 * AddTrack only when it is not S_OK, and AddRef and Release print the count instead.
 */
#include "host/records.h"

#include <cstdio>
#include <ostream>
#include <sstream>
#include <utility>

#include "storage/host_interfaces.h"

namespace host {
namespace {

// `digits` is a minimum width filled with zeros: 0x1F with 4 digits gives "001F".
std::string hex(unsigned long value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*lX", digits, value);
    return buffer;
}

std::string describeIid(const IID& iid) {
    if (IsEqualIID(iid, IID_IUnknown)) return "IUnknown";
    if (IsEqualIID(iid, IID_ITrackInfo)) return "ITrackInfo";
    if (IsEqualIID(iid, IID_IMetaInfo)) return "IMetaInfo";
    if (IsEqualIID(iid, IID_ITrackList)) return "ITrackList";
    std::string s = "{" + hex(iid.Data1, 8) + "-" + hex(iid.Data2, 4) + "-" + hex(iid.Data3, 4) + "-";
    // The dash before the third byte splits Data4 into the customary groups of 4 and 12 digits.
    for (int i = 0; i < 8; ++i) s += (i == 2 ? "-" : "") + hex(iid.Data4[i], 2);
    return s + "}";
}

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::MetaInfo: return "meta-info";
    case Kind::List: return "list";
    case Kind::Track: return "track";
    case Kind::None: break;
    }
    return "?";
}

std::string objectName(Kind kind, int number) { return std::string(kindName(kind)) + " " + std::to_string(number); }

std::string describeItem(const Item& item) {
    if (item.vt != VT_UNKNOWN) return "(vt " + std::to_string(item.vt) + ")";
    // The track number is tested before the pointer, which then only tells a foreign object from
    // null.
    if (item.track != kNoTrack) return objectName(Kind::Track, item.track);
    return item.pointer ? "(not a track of this host)" : "(null IUnknown)";
}

template <class T>
std::string printed(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string describeGetTrackList(const Call& c) {
    std::string s = "GetTrackList";
    if (!c.outWasNull) s += " (out-pointer not null)";
    s += " -> " + describeResult(c.result);
    // A negative number means that there is no list to name.
    if (c.list >= 0) s += ", " + objectName(Kind::List, c.list);
    return s;
}

std::string describeCreateTrack(const Call& c) {
    std::string s = "CreateTrack";
    if (c.aggregated) s += " (aggregated)";
    if (!IsEqualIID(c.iid, IID_ITrackInfo)) s += " (" + describeIid(c.iid) + ")";
    // A track number takes the place of the result, so the code is printed only when no track was
    // recorded.
    return s + " -> " + (c.object >= 0 ? objectName(Kind::Track, c.object) : describeResult(c.result));
}

// Compares with S_OK rather than testing for success, so S_FALSE is still shown.
std::string withResult(std::string s, HRESULT hr) { return hr == S_OK ? s : s + " -> " + describeResult(hr); }

}  // namespace

bool isReferenceOp(Op op) noexcept { return op == Op::QueryInterface || op == Op::AddRef || op == Op::Release; }

std::string describeResult(HRESULT hr) {
    if (hr == S_OK) return "S_OK";
    if (hr == S_FALSE) return "S_FALSE";
    // Failure codes are negative as HRESULT; the cast yields their 32-bit pattern, so E_FAIL
    // prints as 0x80004005.
    return "0x" + hex(static_cast<ULONG>(hr), 8);
}

std::string describe(const Call& c) {
    const std::string target = objectName(c.kind, c.object);
    switch (c.op) {
    case Op::GetTrackList: return describeGetTrackList(c);
    case Op::CreateTrack: return describeCreateTrack(c);
    case Op::SetTrackLocation: return withResult("SetTrackLocation " + target + " " + printed(c.location), c.result);
    case Op::AddTrack:
        return withResult("AddTrack " + target + " key " + printed(c.key) + " item " + describeItem(c.item), c.result);
    case Op::Unused: return "Unused" + std::to_string(c.slot) + " " + target;
    case Op::QueryInterface:
        return "QueryInterface " + target + " " + describeIid(c.iid) + " -> " + describeResult(c.result);
    case Op::AddRef: return "AddRef " + target + " -> " + std::to_string(c.count);
    case Op::Release: return "Release " + target + " -> " + std::to_string(c.count);
    }
    return "?";
}

std::ostream& operator<<(std::ostream& out, const Call& call) { return out << describe(call); }

}  // namespace host

#include "host/track_class_supply.h"

#include <new>
#include <string>

#include "platform/registry_value.h"
#include "storage/host_interfaces.h"

namespace host {
namespace {

using WideString = std::basic_string<OLECHAR>;

// Where the mapping goes: the current user's classes, as the platform asks of a program that is
// not installed; then the classes seen through HKEY_CLASSES_ROOT, for a runtime that reads no
// user's classes (Wine's). Both keys volatile: never saved, gone with the session.
struct MappingPlace {
    HKEY root;
    const OLECHAR* below;
};
const MappingPlace kMappingPlaces[] = {
    {HKEY_CURRENT_USER, OLESTR("Software\\Classes\\")},
    {HKEY_CLASSES_ROOT, OLESTR("")},
};

WideString progIdKey(const MappingPlace& place) { return WideString(place.below) + kTrackProgId; }
WideString clsidKey(const MappingPlace& place) { return progIdKey(place) + OLESTR("\\CLSID"); }

// The key's default value as text; empty when it has none or it is no text.
WideString defaultText(HKEY key) { return registryText<OLECHAR>(key, nullptr); }

// The ProgID's CLSID key with the host's class as its value. A value already there, the
// host's or another, is left: two runs that map at once write the same.
HRESULT writeMapping(const MappingPlace& place) {
    UniqueRegKey key;
    const LSTATUS status = RegCreateKeyExW(place.root, clsidKey(place).c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                           KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return hresultFromLStatus(status);
    if (!defaultText(key.get()).empty()) return S_OK;
    return hresultFromLStatus(RegSetValueExW(key.get(), nullptr, 0, REG_SZ,
                                             reinterpret_cast<const BYTE*>(kTrackClassIdText),
                                             static_cast<DWORD>(sizeof kTrackClassIdText)));
}

// The class the ProgID names, mapped to the host's first where it names none. Where no mapping
// can be written, the failure to write is the answer.
HRESULT namedClass(CLSID& clsid) noexcept {
    HRESULT found = CLSIDFromProgID(kTrackProgId, &clsid);
    HRESULT written = S_OK;
    for (const MappingPlace& place : kMappingPlaces) {
        if (SUCCEEDED(found)) return found;
        try {
            const HRESULT hr = writeMapping(place);
            if (FAILED(hr) && SUCCEEDED(written)) written = hr;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        found = CLSIDFromProgID(kTrackProgId, &clsid);
    }
    return SUCCEEDED(found) || SUCCEEDED(written) ? found : written;
}

// The subkey goes first: a key with subkeys cannot be deleted.
void removeMapping(const MappingPlace& place) {
    UniqueRegKey key;
    if (RegOpenKeyExW(place.root, clsidKey(place).c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return;
    if (defaultText(key.get()) != kTrackClassIdText) return;
    key.reset();
    RegDeleteKeyW(place.root, clsidKey(place).c_str());
    RegDeleteKeyW(place.root, progIdKey(place).c_str());
}

}  // namespace

TrackClassSupply::TrackClassSupply(IUnknown& classObject) noexcept
    : own_(kTrackClassId, classObject), result_(own_.result()) {
    if (SUCCEEDED(result_)) result_ = registerNamedClass(classObject);
}

HRESULT TrackClassSupply::registerNamedClass(IUnknown& classObject) noexcept {
    CLSID clsid = GUID_NULL;
    const HRESULT hr = namedClass(clsid);
    if (FAILED(hr) || IsEqualCLSID(clsid, kTrackClassId)) return hr;
    named_.emplace(clsid, classObject);
    return named_->result();
}

HostApartment::HostApartment(IUnknown& trackFactory) noexcept : supply_(trackFactory) {}

void TrackClassSupply::removeOwnMapping() noexcept {
    try {
        for (const MappingPlace& place : kMappingPlaces) removeMapping(place);
    } catch (const std::bad_alloc&) {}
}

}  // namespace host

#include "host/track_class_supply.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/registry_value.h"
#include "storage/host_interfaces.h"

namespace host {
namespace {

using WideString = std::basic_string<OLECHAR>;

#ifdef _WIN32
// Ordinary keys: a host's installer may make its own keys below them at any time.
constexpr DWORD kMappingOptions = REG_OPTION_NON_VOLATILE;
#else
// The stand-in keeps a volatile key in this process's memory alone: no other program sees the
// mapping, and a load writes no registry file and needs none.
constexpr DWORD kMappingOptions = REG_OPTION_VOLATILE;
#endif

// Where a mapping goes, in this order: the current user's classes, as the platform asks of a
// program that is not installed; then the classes seen through HKEY_CLASSES_ROOT, for a runtime
// that reads no user's classes (Wine's). The classes key itself must be there already: a mapping
// makes no key it would not remove.
struct MappingPlace {
    HKEY root;
    const OLECHAR* classes;  // below root; null: root itself
};
const MappingPlace kMappingPlaces[] = {
    {HKEY_CURRENT_USER, OLESTR("Software\\Classes")},
    {HKEY_CLASSES_ROOT, nullptr},
};

WideString clsidKey() { return WideString(kTrackProgId) + OLESTR("\\CLSID"); }

// The place's classes key, opened; empty when it is not there.
UniqueRegKey classesKey(const MappingPlace& place, REGSAM access) {
    UniqueRegKey key;
    if (RegOpenKeyExW(place.root, place.classes ? place.classes : OLESTR(""), 0, access, key.put()) != ERROR_SUCCESS)
        key.reset();
    return key;
}

bool isClsidName(const OLECHAR* name, DWORD length) {
    static constexpr char kName[] = "clsid";
    if (length != sizeof kName - 1) return false;
    for (DWORD i = 0; i < length; ++i) {
        const OLECHAR c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<OLECHAR>(name[i] - 'A' + 'a') : name[i];
        if (c != static_cast<OLECHAR>(kName[i])) return false;
    }
    return true;
}

// The number of subkeys, 0, 1 or 2 for more; the first one's name in first.
DWORD subkeys(HKEY key, WideString* first) {
    OLECHAR name[8];
    DWORD length = 8;
    const LSTATUS status = RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return 0;
    if (first) *first = status == ERROR_SUCCESS ? WideString(name, length) : WideString();
    length = 8;
    return RegEnumKeyExW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_NO_MORE_ITEMS ? 1 : 2;
}

// Whether the key's only value is its default one, a REG_SZ of exactly the host's class.
bool holdsOnlyTheMapping(HKEY key) {
    char name[2];
    DWORD length = sizeof name;
    if (RegEnumValueA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS || length != 0)
        return false;
    length = sizeof name;
    if (RegEnumValueA(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_NO_MORE_ITEMS) return false;
    OLECHAR data[sizeof kTrackClassIdText / sizeof(OLECHAR) + 1];
    DWORD type = REG_NONE, bytes = sizeof data;
    return RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes) == ERROR_SUCCESS &&
           type == REG_SZ && bytes == sizeof kTrackClassIdText &&
           std::memcmp(data, kTrackClassIdText, sizeof kTrackClassIdText) == 0;
}

bool hasValues(HKEY key) {
    char name[2];
    DWORD length = sizeof name;
    return RegEnumValueA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_NO_MORE_ITEMS;
}

// What a place holds of the ProgID. A run writes the ProgID's key, then its CLSID key, then the
// value, and removes them in the reverse order: Partial is what a run killed on the way leaves.
enum class Held { Nothing, Mapping, Partial, Other };

Held heldAt(const MappingPlace& place) {
    const UniqueRegKey classes = classesKey(place, KEY_READ);
    if (!classes) return Held::Nothing;
    UniqueRegKey progId;
    LSTATUS status = RegOpenKeyExW(classes.get(), kTrackProgId, 0, KEY_READ, progId.put());
    if (status == ERROR_FILE_NOT_FOUND) return Held::Nothing;
    if (status != ERROR_SUCCESS || hasValues(progId.get())) return Held::Other;
    WideString name;
    const DWORD count = subkeys(progId.get(), &name);
    if (count == 0) return Held::Partial;
    if (count > 1 || !isClsidName(name.c_str(), static_cast<DWORD>(name.size()))) return Held::Other;
    UniqueRegKey clsid;
    if (RegOpenKeyExW(progId.get(), name.c_str(), 0, KEY_READ, clsid.put()) != ERROR_SUCCESS) return Held::Other;
    if (subkeys(clsid.get(), nullptr) != 0) return Held::Other;
    if (!hasValues(clsid.get())) return Held::Partial;
    return holdsOnlyTheMapping(clsid.get()) ? Held::Mapping : Held::Other;
}

// Deletes the mapping's keys below a classes key, the subkey first: a key with subkeys cannot be
// deleted.
void deleteMappingKeys(HKEY classes) {
    RegDeleteKeyW(classes, clsidKey().c_str());
    RegDeleteKeyW(classes, kTrackProgId);
}

// Removes what a run wrote there.
void removeAt(const MappingPlace& place) {
    const UniqueRegKey classes = classesKey(place, KEY_READ);
    if (classes) deleteMappingKeys(classes.get());
}

// The mapping removed wherever it is whole; where a run was killed while it held the lock, what it
// left on the way too.
void removeMappings(bool partialToo) {
    for (const MappingPlace& place : kMappingPlaces) {
        const Held held = heldAt(place);
        if (held == Held::Mapping || (partialToo && held == Held::Partial)) removeAt(place);
    }
}

// The ProgID's key, new, with its CLSID key and the host's class. Fails, having written nothing,
// with kProgIdNamesNoClass where the ProgID's key has come meanwhile (it is not ours), S_FALSE
// where the place has no classes key.
HRESULT writeMapping(const MappingPlace& place) {
    UniqueRegKey classes;
    LSTATUS status =
        RegOpenKeyExW(place.root, place.classes ? place.classes : OLESTR(""), 0, KEY_CREATE_SUB_KEY, classes.put());
    if (status == ERROR_FILE_NOT_FOUND) return S_FALSE;
    if (status != ERROR_SUCCESS) return hresultFromLStatus(status);
    UniqueRegKey progId;
    DWORD disposition = 0;
    status = RegCreateKeyExW(classes.get(), kTrackProgId, 0, nullptr, kMappingOptions, KEY_CREATE_SUB_KEY, nullptr,
                             progId.put(), &disposition);
    if (status != ERROR_SUCCESS) return hresultFromLStatus(status);
    if (disposition != REG_CREATED_NEW_KEY) return kProgIdNamesNoClass;
    UniqueRegKey clsid;
    status = RegCreateKeyExW(progId.get(), OLESTR("CLSID"), 0, nullptr, kMappingOptions, KEY_SET_VALUE, nullptr,
                             clsid.put(), nullptr);
    if (status == ERROR_SUCCESS)
        status = RegSetValueExW(clsid.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kTrackClassIdText),
                                static_cast<DWORD>(sizeof kTrackClassIdText));
    if (status == ERROR_SUCCESS) return S_OK;
    clsid.reset();
    progId.reset();
    deleteMappingKeys(classes.get());
    return hresultFromLStatus(status);
}

bool anyOtherKey(bool partialIsOurs) {
    for (const MappingPlace& place : kMappingPlaces) {
        const Held held = heldAt(place);
        if (held == Held::Other || (held == Held::Partial && !partialIsOurs)) return true;
    }
    return false;
}

// The class the ProgID names, mapped to the host's first where nothing of it is there: place by
// place until the runtime resolves it, a mapping the runtime does not read removed again. The
// first write that failed is the answer when no place served.
HRESULT namedClass(CLSID& clsid, bool partialIsOurs) {
    HRESULT found = CLSIDFromProgID(kTrackProgId, &clsid);
    if (SUCCEEDED(found)) return found;
    if (anyOtherKey(partialIsOurs)) return kProgIdNamesNoClass;
    if (partialIsOurs) removeMappings(true);
    HRESULT written = S_OK;
    for (const MappingPlace& place : kMappingPlaces) {
        if (heldAt(place) == Held::Nothing) {
            const HRESULT hr = writeMapping(place);
            if (FAILED(hr) && SUCCEEDED(written)) written = hr;
            if (hr == kProgIdNamesNoClass) return hr;
        }
        found = CLSIDFromProgID(kTrackProgId, &clsid);
        if (SUCCEEDED(found)) return found;
        if (heldAt(place) == Held::Mapping) removeAt(place);
    }
    return FAILED(written) ? written : found;
}

}  // namespace

TrackClassSupply::TrackClassSupply(IUnknown& classObject) noexcept
    : own_(kTrackClassId, classObject), result_(own_.result()) {
    if (SUCCEEDED(result_)) result_ = supplyNamedClass(classObject);
}

HRESULT TrackClassSupply::supplyNamedClass(IUnknown& classObject) noexcept {
    CLSID clsid = GUID_NULL;
    try {
        const MappingLock lock;
        if (FAILED(lock.result())) return lock.result();
        if (const HRESULT joined = run_.join(); FAILED(joined)) return joined;
        const HRESULT hr = namedClass(clsid, lock.abandoned());
        if (FAILED(hr) || IsEqualCLSID(clsid, kTrackClassId)) return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    named_.emplace(clsid, classObject);
    return named_->result();
}

TrackClassSupply::~TrackClassSupply() {
    try {
        const MappingLock lock;
        if (SUCCEEDED(lock.result()) && run_.leave()) removeMappings(lock.abandoned());
    } catch (const std::bad_alloc&) {}
}

void TrackClassSupply::removeOwnMapping() noexcept {
    try {
        const MappingLock lock;
        if (SUCCEEDED(lock.result())) removeMappings(lock.abandoned());
    } catch (const std::bad_alloc&) {}
}

HostApartment::HostApartment(IUnknown& trackFactory) noexcept : supply_(trackFactory) {}

}  // namespace host

#include "host/session.h"

#include <mutex>

#include "platform/unique.h"

namespace host {
namespace {

HRESULT fromStatus(LSTATUS status) noexcept { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

// Where the ProgID's key and its CLSID subkey are written.
struct ProgIdPlace {
    HKEY root;
    const char* key;
    const char* clsidKey;
};
ProgIdPlace machineClasses() noexcept { return {HKEY_CLASSES_ROOT, "Merlath.TrackInfo", "Merlath.TrackInfo\\CLSID"}; }
ProgIdPlace userClasses() noexcept {
    return {HKEY_CURRENT_USER, "Software\\Classes\\Merlath.TrackInfo", "Software\\Classes\\Merlath.TrackInfo\\CLSID"};
}

// The CLSID subkey's default value: the class identifier.
HRESULT writeProgId(const ProgIdPlace& place) noexcept {
    UniqueRegKey key;
    LSTATUS status = RegCreateKeyExA(place.root, place.clsidKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                     nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return fromStatus(status);
    status = RegSetValueExA(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kTrackClassIdText),
                            static_cast<DWORD>(sizeof kTrackClassIdText));
    return fromStatus(status);
}

// The ProgID's entry is the process's, shared by the sessions living at one time, each on a
// thread of its own: the first writes it and the last removes it.
struct SharedProgId {
    std::mutex mutex;
    int holders = 0;
    bool user = false;  // written below HKEY_CURRENT_USER
};
SharedProgId& sharedProgId() {
    static SharedProgId* shared = new SharedProgId;  // never destroyed: a session may end at process exit
    return *shared;
}

// The subkey goes first: a key with subkeys cannot be deleted.
void deleteProgId(const ProgIdPlace& place) noexcept {
    RegDeleteKeyA(place.root, place.clsidKey);
    RegDeleteKeyA(place.root, place.key);
}

}  // namespace

Session::ProgIdEntry::ProgIdEntry() noexcept : result_(S_OK) {
    SharedProgId& shared = sharedProgId();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.holders == 0) {
        shared.user = false;
        result_ = writeProgId(machineClasses());
        if (FAILED(result_)) {
            shared.user = true;
            result_ = writeProgId(userClasses());
        }
    }
    if (SUCCEEDED(result_)) ++shared.holders, held_ = true;
}

void Session::ProgIdEntry::release() noexcept {
    if (!held_) return;
    held_ = false;
    SharedProgId& shared = sharedProgId();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (--shared.holders == 0) deleteProgId(shared.user ? userClasses() : machineClasses());
}

void Session::ProgIdEntry::remove() noexcept {
    SharedProgId& shared = sharedProgId();
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        deleteProgId(shared.user ? userClasses() : machineClasses());
    }
    release();
}

Session::Session() : factory_(*this), registration_(kTrackClassId, factory_) {
    noteFailure(apartment_.result());
    noteFailure(registration_.result());
    noteFailure(progId_.result());
}

Session::~Session() = default;

void Session::makeTrackClassUnavailable() noexcept { progId_.remove(); }

void Session::noteFailure(HRESULT hr) noexcept {
    if (FAILED(hr) && SUCCEEDED(status_)) status_ = hr;
}

}  // namespace host

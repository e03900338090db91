#include "host/live_runs.h"

#include <mutex>

namespace host {

#ifdef _WIN32

namespace {

// Names in the session's namespace, so that every process of the user's session sees them.
constexpr wchar_t kLockName[] = L"Local\\Merlath.TrackInfo mapping by playlist-load: lock";
constexpr wchar_t kRunsName[] = L"Local\\Merlath.TrackInfo mapping by playlist-load: runs";

HRESULT lastError() noexcept {
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace

MappingLock::MappingLock() noexcept : mutex_(CreateMutexW(nullptr, FALSE, kLockName)) {
    if (!mutex_) {
        result_ = lastError();
        return;
    }
    const DWORD waited = WaitForSingleObject(mutex_, INFINITE);
    abandoned_ = waited == WAIT_ABANDONED;
    if (waited == WAIT_OBJECT_0 || abandoned_) return;
    result_ = lastError();
    CloseHandle(mutex_);
    mutex_ = nullptr;
}

MappingLock::~MappingLock() {
    if (!mutex_) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

HRESULT LiveRun::join() noexcept {
    presence_ = CreateEventW(nullptr, TRUE, FALSE, kRunsName);
    if (!presence_) return lastError();
    joined_ = true;
    return S_OK;
}

// The event goes with its last handle: once this run's is closed, it can be opened only while
// another run holds one. Any other failure to open it counts as a run left, which keeps the
// mapping.
bool LiveRun::leave() noexcept {
    if (!joined_) return false;
    joined_ = false;
    CloseHandle(presence_);
    presence_ = nullptr;
    if (HANDLE other = OpenEventW(SYNCHRONIZE, FALSE, kRunsName)) {
        CloseHandle(other);
        return false;
    }
    return GetLastError() == ERROR_FILE_NOT_FOUND;
}

#else

namespace {

std::mutex lock;
int runs = 0;

}  // namespace

MappingLock::MappingLock() noexcept { lock.lock(); }

MappingLock::~MappingLock() { lock.unlock(); }

HRESULT LiveRun::join() noexcept {
    ++runs;
    joined_ = true;
    return S_OK;
}

bool LiveRun::leave() noexcept {
    if (!joined_) return false;
    joined_ = false;
    return --runs == 0;
}

#endif

}  // namespace host

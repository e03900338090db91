// Last error, heap, critical sections, interlocked counts and string lengths.
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"

namespace {
// One per thread, so a failure on one thread never overwrites the code another is about to read.
thread_local DWORD lastError = ERROR_SUCCESS;

// The one heap there is; its handle only has to be distinct from null.
int processHeap;

pthread_mutex_t* mutexOf(LPCRITICAL_SECTION cs) noexcept { return reinterpret_cast<pthread_mutex_t*>(cs->opaque); }
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque), "a mutex fits a critical section");
}  // namespace

namespace standin {
namespace {
// Counts HeapAlloc and CoTaskMemAlloc blocks together; atomic because threads allocate and release
// at once.
std::atomic<long> liveBlocks{0};
}  // namespace
void* allocate(std::size_t bytes, bool zero) noexcept {
    // Asked before anything is allocated, so an injected failure leaves the live count as it was.
    if (allocationShouldFail()) return nullptr;
    // A request for zero bytes gets one byte, since malloc(0) may return null and null here has to
    // mean failure.
    void* block = zero ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (block) ++liveBlocks;
    return block;
}
void release(void* block) noexcept {
    // Null was never counted, so it must leave before the decrement.
    if (!block) return;
    --liveBlocks;
    std::free(block);
}
long allocatedBlocks() noexcept { return liveBlocks.load(); }

// Counts UTF-16 units, so a surrogate pair is two. The text must not be null; lstrlenW checks that
// first.
std::size_t length(const char16_t* s) noexcept {
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}
}  // namespace standin

extern "C" {

DWORD WINAPI GetLastError() { return lastError; }
void WINAPI SetLastError(DWORD code) { lastError = code; }

int WINAPI lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }
int WINAPI lstrlenW(LPCWSTR s) { return s ? static_cast<int>(standin::length(s)) : 0; }

HANDLE WINAPI GetProcessHeap() { return &processHeap; }

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    if (!heap) return nullptr;
    return standin::allocate(bytes, (flags & HEAP_ZERO_MEMORY) != 0);
}

// Freeing a null block succeeds; only a null heap is refused.
BOOL WINAPI HeapFree(HANDLE heap, DWORD, LPVOID block) {
    if (!heap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    standin::release(block);
    return TRUE;
}

// A critical section may be entered again by its owner: a recursive mutex.
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // With a default mutex, a second enter by the owning thread could deadlock. Each enter needs
    // its own leave before another thread gets in.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutexOf(cs), &attributes);
    pthread_mutexattr_destroy(&attributes);
}
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(mutexOf(cs)); }
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(mutexOf(cs)); }
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_destroy(mutexOf(cs)); }

// Both return the value after the change, so when several threads drop references, exactly one
// sees the count reach zero.
LONG WINAPI InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG WINAPI InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }

}  // extern "C"

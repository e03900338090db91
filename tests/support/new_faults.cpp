// The global allocation functions of a test program, with a countdown in front (support/new_faults.h).
// Blocks come from malloc, so that LeakSanitizer still sees every one of them.
#include "support/new_faults.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Calls left until the fault: 0 means disarmed, 1 that the next allocation fails. After arm(3) two
// allocations take it from 3 to 1 and succeed, and the third takes it to 0 and fails; from there
// on everything succeeds until the next arming.
std::atomic<unsigned> left{0};
std::atomic<bool> fired{false};

// Whether this allocation is the armed one.
bool fails() noexcept {
    unsigned current = left.load(std::memory_order_relaxed);
    // A compare-exchange rather than a plain decrement, so that the count cannot wrap below 0 when
    // threads allocate at once. A lost race reloads `current`, and the loop ends if another thread
    // has used up the count; only the thread that moves it from 1 to 0 reports the failure.
    while (current != 0)
        if (left.compare_exchange_weak(current, current - 1)) {
            if (current != 1) return false;
            fired.store(true);
            return true;
        }
    return false;
}

void* tryAllocate(std::size_t bytes) noexcept {
    if (fails()) return nullptr;
    // malloc(0) may answer null, which the callers would take for a failure, so an empty request
    // asks for one byte.
    return std::malloc(bytes ? bytes : 1);
}

void* tryAllocate(std::size_t bytes, std::align_val_t alignment) noexcept {
    if (fails()) return nullptr;
    const std::size_t align = static_cast<std::size_t>(alignment);
    void* block = nullptr;
    // posix_memalign refuses alignments smaller than a pointer, so a request for 4 is raised to 8
    // where pointers have 8 bytes.
    return posix_memalign(&block, align < sizeof(void*) ? sizeof(void*) : align, bytes ? bytes : 1) == 0 ? block
                                                                                                         : nullptr;
}

// The pack is empty or holds one alignment, and so picks the tryAllocate overload.
template <class... Alignment>
void* allocate(std::size_t bytes, Alignment... alignment) {
    if (void* block = tryAllocate(bytes, alignment...)) return block;
    throw std::bad_alloc();
}

}  // namespace

namespace new_faults {
void arm(unsigned nth) noexcept {
    // Cleared before the count is set, so that a fault firing at once is not wiped out. Arming
    // with 0 leaves the last answer readable.
    if (nth != 0) fired.store(false);
    left.store(nth);
}
bool reached() noexcept { return fired.load(); }
void reset() noexcept { left.store(0); }
}  // namespace new_faults

// The program's allocation functions. No new-handler is consulted: no test installs one.
void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return tryAllocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return tryAllocate(bytes); }
void* operator new(std::size_t bytes, std::align_val_t alignment) { return allocate(bytes, alignment); }
void* operator new[](std::size_t bytes, std::align_val_t alignment) { return allocate(bytes, alignment); }
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return tryAllocate(bytes, alignment);
}
void* operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return tryAllocate(bytes, alignment);
}

// Every form ends in free, which takes blocks of malloc and posix_memalign alike, and null too;
// size and alignment are not needed.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }

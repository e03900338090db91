// Objects of the frame live in one block of the process heap each, allocated without throwing,
// so that a failed allocation becomes E_OUTOFMEMORY and the platform's heap accounts for them.
#pragma once

#include <cstddef>
#include <new>

#include "platform/heap.h"

namespace frame {

class HeapObject {
public:
    static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return heapAllocate(bytes); }
    static void operator delete(void* block) noexcept { heapFree(block); }
    // Only called should a constructor throw; none does.
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
};

}  // namespace frame

// Blocks of the process heap for the system's own objects. Allocation never throws: a failure
// is a null pointer, which callers turn into E_OUTOFMEMORY.
#pragma once

#include <new>
#include <utility>

#include "platform/win.h"

inline void* heapAllocate(SIZE_T bytes) noexcept { return HeapAlloc(GetProcessHeap(), 0, bytes); }
inline void heapFree(void* block) noexcept {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

// Constructs a T in one heap block; null when the block cannot be had.
template <class T, class... Args>
T* heapNew(Args&&... args) noexcept {
    void* block = heapAllocate(sizeof(T));
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void heapDelete(T* object) noexcept {
    if (!object) return;
    object->~T();
    heapFree(object);
}

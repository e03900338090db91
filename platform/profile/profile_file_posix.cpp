// Where a profile lies, off Windows: a bare name is taken from the current directory. A
// reading's memory comes from the process heap.
#include "platform/com_error.h"
#include "profile_file.h"

namespace profile::detail {

std::string locateProfile(const char* fileName) {
    if (fileName == nullptr) return {};
    return fileName;
}

LoadHeap::LoadHeap() : heap_(GetProcessHeap()) {}

LoadHeap::~LoadHeap() = default;

void* LoadHeap::allocate(std::size_t bytes) {
    void* block = HeapAlloc(heap_, 0, bytes);
    if (block == nullptr) raiseError(E_OUTOFMEMORY);
    return block;
}

void LoadHeap::release(void* block) noexcept {
    if (block != nullptr) HeapFree(heap_, 0, block);
}

}  // namespace profile::detail

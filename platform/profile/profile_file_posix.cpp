// Where a profile lies, off Windows: a bare name is taken from the current directory. A
// reading's memory comes from the process heap (glibc's).
#include <malloc.h>

#include "profile_file.h"

namespace profile::detail {

std::string locateProfile(const char* fileName) {
    if (fileName == nullptr) return {};
    return fileName;
}

LoadHeap::LoadHeap() : heap_(GetProcessHeap()) {}

LoadHeap::~LoadHeap() = default;

// The process heap keeps freed blocks, scattered among those in use, resident.
void LoadHeap::giveBackFreed() noexcept { malloc_trim(0); }

}  // namespace profile::detail

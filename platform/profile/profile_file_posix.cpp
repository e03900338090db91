// Where a profile lies, off Windows: a bare name is taken from the current directory. A
// reading's memory comes from the process heap.
#include "profile_file.h"

namespace profile::detail {

std::string locateProfile(const char* fileName) {
    if (fileName == nullptr) return {};
    return fileName;
}

LoadHeap::LoadHeap() : heap_(GetProcessHeap()) {}

LoadHeap::~LoadHeap() = default;

}  // namespace profile::detail

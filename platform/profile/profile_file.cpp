// A profile's bytes, read through one window from the regular file that holds them.
#include "profile_file.h"

#include <algorithm>

namespace profile::detail {

namespace {

constexpr std::size_t kJumpRead = 1024;

}  // namespace

// The heap itself is each target's (profile_file_posix.cpp, profile_file_win32.cpp).
void* LoadHeap::allocate(std::size_t bytes) {
    void* block = HeapAlloc(heap_, 0, bytes);
    if (block == nullptr) raiseError(E_OUTOFMEMORY);
    return block;
}

void LoadHeap::release(void* block) noexcept {
    if (block != nullptr) HeapFree(heap_, 0, block);
}

ProfileFile::ProfileFile(const std::string& path, LoadHeap& heap) : file_(path.c_str()), window_(heap) {
    if (!file_.isOpen() || !file_.size(size_)) return;
    window_.resize(kReadPiece);
    open_ = true;
}

std::string_view ProfileFile::at(std::uint64_t offset) noexcept {
    if (!open_ || failed_ || offset >= size_) return {};
    const std::uint64_t end = start_ + held_;
    if (offset < start_ || offset >= end) {
        const bool onwards = offset >= end && offset - end < kReadPiece;
        start_ = offset;
        held_ = readInto(offset, window_.data(), onwards ? kReadPiece : kJumpRead);
        if (held_ == 0) return {};
    }
    const auto skipped = static_cast<std::size_t>(offset - start_);
    return {window_.data() + skipped, held_ - skipped};
}

std::size_t ProfileFile::readInto(std::uint64_t offset, char* to, std::size_t size) noexcept {
    if (!open_ || failed_ || offset >= size_) return 0;
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
    std::size_t read = 0;
    while (read < size) {
        std::size_t got = 0;
        if (!file_.readAt(offset + read, to + read, size - read, got)) {
            failed_ = true;
            return 0;
        }
        if (got == 0) {
            // a file cut shorter since the open ends where it now ends
            size_ = offset + read;
            break;
        }
        read += got;
    }
    return read;
}

}  // namespace profile::detail

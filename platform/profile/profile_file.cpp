// A profile's bytes, read through one window from the regular file that holds them.
#include "profile_file.h"

#include <algorithm>

namespace profile::detail {

namespace {

// What a jump back or far ahead reads: a value the reader can receive (260 bytes and its quotes)
// and what lies before it, for values asked for backwards.
constexpr std::size_t kJumpWindow = 1024;
constexpr std::size_t kJumpBefore = 1024 - 262;

}  // namespace

ProfileFile::ProfileFile(const std::string& path, LoadHeap& heap) : file_(path.c_str()), window_(heap) {
    if (!file_.isOpen() || !file_.size(size_)) return;
    window_.resize(kReadPiece);
    open_ = true;
}

std::string_view ProfileFile::at(std::uint64_t offset) noexcept {
    if (!open_ || failed_ || offset >= size_) return {};
    if (offset < start_ || offset >= start_ + held_) {
        const std::uint64_t end = start_ + held_;
        const bool onwards = offset >= end && offset - end < kReadPiece;
        const std::uint64_t start = onwards ? offset : offset - std::min<std::uint64_t>(offset, kJumpBefore);
        if (!fill(start, onwards ? kReadPiece : kJumpWindow)) return {};
    }
    const auto skipped = static_cast<std::size_t>(offset - start_);
    return {window_.data() + skipped, held_ - skipped};
}

bool ProfileFile::fill(std::uint64_t start, std::size_t size) noexcept {
    // never past the size the file had when it was opened
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - start));
    std::size_t got = 0;
    start_ = start;
    held_ = 0;
    if (!file_.readAt(start, window_.data(), size, got)) {
        failed_ = true;
        return false;
    }
    // a file cut shorter since the open ends where it now ends
    if (got == 0) size_ = start;
    held_ = got;
    return got != 0;
}

}  // namespace profile::detail

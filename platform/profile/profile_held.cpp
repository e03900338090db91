#include "profile_held.h"

#include <algorithm>
#include <cstring>

#include "profile_index.h"

namespace profile::detail {

namespace {

// What is held of a value: as much as a playlist's reader can take of it (260 bytes of text),
// and of converted text as many bytes of the file as make that much text (four at most a byte).
constexpr std::size_t kHeldTextBytes = 260;
constexpr std::size_t kMostBytesPerText = 4;
// The memory of a block, the values and their records' places: what the index leaves of 16 bytes
// a File key, less one for the index's deque and the reading's buffers (three bytes beside 12-byte
// records, seven beside 8-byte ones), and never less than 2 MiB, so that a playlist of a few
// hundred thousand shuffled entries is read in a few passes.
constexpr std::size_t kMostPerKey = 16;
constexpr std::size_t kSparePerKey = 1;
constexpr std::size_t kLeastRoom = std::size_t{2} << 20;
// A record's places: its offset and number in the file's order, the offset's 40 bits above the
// number's 24, and where its value starts in the block.
constexpr unsigned kRecordBits = 24;
constexpr std::size_t kMostRecords = std::size_t{1} << kRecordBits;
constexpr std::size_t kStartBytes = sizeof(std::uint32_t);
constexpr std::size_t kRecordBytes = sizeof(std::uint64_t) + kStartBytes;
// A stretch of the file is read whole when its values of the block are at least one per
// kCallBytes of it (a read call costs about as much as copying that much); otherwise each value
// is read alone.
constexpr std::size_t kPiece = std::size_t{64} << 10;
constexpr std::size_t kCallBytes = 4096;

}  // namespace

HeldValues::HeldValues(LoadHeap& heap) noexcept : block_(heap), piece_(heap) {}

void HeldValues::hold(const PlaylistIndex& index, Encoding encoding) {
    const std::size_t keys = index.files();
    mostHeld_ = kHeldTextBytes * (encoding == Encoding::bytes ? 1 : kMostBytesPerText);
    // a block's places are kept in 32 bits; a small playlist takes no more than all of it needs
    const std::size_t perKey = kMostPerKey - kSparePerKey - index.bytesPerKey();
    const std::size_t room = std::max(kLeastRoom, std::min<std::size_t>(keys, UINT32_MAX / perKey) * perKey);
    const std::size_t most = keys * (kRecordBytes + mostHeld_) + kStartBytes;
    block_.resize(std::min(room, most) / sizeof(std::uint64_t) + 1);
    piece_.resize(kPiece);
    index_ = &index;
    first_ = end_ = 0;
    cut_ = false;
}

bool HeldValues::find(ProfileFile& file, std::size_t record, std::string_view& held) {
    if (index_ == nullptr || record >= index_->files()) return false;
    // blocks follow each other onwards, as the reader asks; a record before the block is read
    // from the file, so that no order of asking makes a block be filled twice
    if (record < first_) return false;
    if (record >= end_) fill(file, record);
    if (cut_) return false;
    const std::size_t i = record - first_;
    held = {values_ + start(i), wanted(i)};
    return true;
}

std::size_t HeldValues::taken(std::size_t record) const noexcept {
    return static_cast<std::size_t>(std::min<std::uint64_t>(index_->place(record).length, mostHeld_));
}

// The starts lie in the block's bytes, which hold values too: copied, not pointed at.
std::size_t HeldValues::start(std::size_t i) const noexcept {
    std::uint32_t start;
    std::memcpy(&start, starts_ + i * kStartBytes, kStartBytes);
    return start;
}

void HeldValues::setStart(std::size_t i, std::size_t start) noexcept {
    const auto value = static_cast<std::uint32_t>(start);
    std::memcpy(starts_ + i * kStartBytes, &value, kStartBytes);
}

// The block from record `first` on: as many records as its room holds with their places, read in
// the file's order into their places in index order.
void HeldValues::fill(ProfileFile& file, std::size_t first) {
    const std::size_t records = index_->files() - first;
    const std::size_t room = block_.size() * sizeof(std::uint64_t);
    std::size_t count = 0;
    for (std::size_t used = 0; count < std::min(records, kMostRecords); ++count) {
        used += taken(first + count);
        if ((count + 1) * kRecordBytes + kStartBytes + used > room) break;
    }
    order_ = block_.data();
    starts_ = reinterpret_cast<char*>(order_ + count);
    values_ = starts_ + (count + 1) * kStartBytes;
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
        order_[i] = index_->place(first + i).offset << kRecordBits | i;
        setStart(i, used);
        used += taken(first + i);
    }
    setStart(count, used);
    first_ = first;
    end_ = first + count;
    readInFileOrder(file, count);
}

// Each stretch of kPiece bytes from a value on, read whole when it holds enough of the block's
// values, else each of its values read alone. A read that comes short (the file was cut since it
// was indexed, or failed) leaves the values to be read from the file as it now is.
void HeldValues::readInFileOrder(ProfileFile& file, std::size_t count) {
    std::uint64_t* const order = order_;
    if (!std::is_sorted(order, order + count)) std::sort(order, order + count);
    const auto offsetOf = [&](std::size_t k) { return order[k] >> kRecordBits; };
    const auto recordOf = [&](std::size_t k) { return static_cast<std::size_t>(order[k] & (kMostRecords - 1)); };
    for (std::size_t k = 0; k < count && !cut_;) {
        const std::uint64_t from = offsetOf(k);
        std::uint64_t end = from;
        std::size_t j = k;
        for (; j < count && offsetOf(j) + wanted(recordOf(j)) <= from + kPiece; ++j)
            end = std::max(end, offsetOf(j) + wanted(recordOf(j)));
        const bool whole = (j - k) * kCallBytes >= end - from;
        const auto size = static_cast<std::size_t>(end - from);
        if (whole && file.readInto(from, piece_.data(), size) != size) cut_ = true;
        for (; k < j && !cut_; ++k) {
            const std::size_t i = recordOf(k);
            char* const into = values_ + start(i);
            if (whole) std::memcpy(into, piece_.data() + (offsetOf(k) - from), wanted(i));
            else if (file.readInto(offsetOf(k), into, wanted(i)) != wanted(i)) cut_ = true;
        }
    }
}

}  // namespace profile::detail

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
// The memory of a block, the values and their records' places: three bytes per File key, and
// never less than kLeastRoom, so that the index and the block together stay within 16 bytes a
// key.
constexpr std::size_t kRoomPerFourKeys = 14;
constexpr std::size_t kLeastRoom = std::size_t{1} << 20;
// A record's places: where its value starts in the block, and its offset and number in the
// file's order, the offset's 40 bits above the number's 24.
constexpr std::size_t kRecordBytes = sizeof(std::uint32_t) + sizeof(std::uint64_t);
constexpr unsigned kRecordBits = 24;
constexpr std::size_t kMostRecords = std::size_t{1} << kRecordBits;
// A stretch of the file is read whole when its values of the block are at least one per
// kCallBytes of it (a read call costs about as much as copying that much); otherwise each value
// is read alone.
constexpr std::size_t kPiece = std::size_t{64} << 10;
constexpr std::size_t kCallBytes = 4096;

}  // namespace

HeldValues::HeldValues(LoadHeap& heap) noexcept : bytes_(heap), starts_(heap), order_(heap), piece_(heap) {}

void HeldValues::hold(const PlaylistIndex& index, Encoding encoding) {
    const std::size_t keys = index.files();
    mostHeld_ = kHeldTextBytes * (encoding == Encoding::bytes ? 1 : kMostBytesPerText);
    // a block's places are kept in 32 bits
    room_ = std::max(kLeastRoom, std::min<std::size_t>(keys, UINT32_MAX / kRoomPerFourKeys) * kRoomPerFourKeys / 4);
    // the room is taken only as far as a block fills it
    bytes_.resize(std::min(room_, keys * mostHeld_));
    const std::size_t records = std::min({keys, room_ / kRecordBytes, kMostRecords});
    starts_.resize(records + 1);
    order_.resize(records);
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
    held = {bytes_.data() + starts_[i], wanted(i)};
    return true;
}

// The block from record `first` on: as many records as its room holds, read in the file's order
// into their places in index order.
void HeldValues::fill(ProfileFile& file, std::size_t first) {
    const std::size_t keys = index_->files();
    std::size_t count = 0, used = 0;
    for (std::size_t r = first; r < keys && count < order_.size(); ++r, ++count) {
        const ValuePlace place = index_->place(r);
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(place.length, mostHeld_));
        if (used + take + (count + 1) * kRecordBytes > room_) break;
        order_[count] = place.offset << kRecordBits | count;
        starts_[count] = static_cast<std::uint32_t>(used);
        used += take;
    }
    starts_[count] = static_cast<std::uint32_t>(used);
    first_ = first;
    end_ = first + count;
    readInFileOrder(file, count);
}

// Each stretch of kPiece bytes from a value on, read whole when it holds enough of the block's
// values, else each of its values read alone. A read that comes short (the file was cut since it
// was indexed, or failed) leaves the values to be read from the file as it now is.
void HeldValues::readInFileOrder(ProfileFile& file, std::size_t count) {
    std::uint64_t* const order = order_.data();
    if (!std::is_sorted(order, order + count)) std::sort(order, order + count);
    const auto offsetOf = [&](std::size_t k) { return order[k] >> kRecordBits; };
    const auto recordOf = [&](std::size_t k) { return static_cast<std::size_t>(order[k] & (kMostRecords - 1)); };
    for (std::size_t k = 0; k < count && !cut_;) {
        const std::uint64_t start = offsetOf(k);
        std::uint64_t end = start;
        std::size_t j = k;
        for (; j < count && offsetOf(j) + wanted(recordOf(j)) <= start + kPiece; ++j)
            end = std::max(end, offsetOf(j) + wanted(recordOf(j)));
        const bool whole = (j - k) * kCallBytes >= end - start;
        const auto size = static_cast<std::size_t>(end - start);
        if (whole && file.readInto(start, piece_.data(), size) != size) cut_ = true;
        for (; k < j && !cut_; ++k) {
            const std::size_t i = recordOf(k);
            char* const into = bytes_.data() + starts_[i];
            if (whole) std::memcpy(into, piece_.data() + (offsetOf(k) - start), wanted(i));
            else if (file.readInto(offsetOf(k), into, wanted(i)) != wanted(i)) cut_ = true;
        }
    }
}

}  // namespace profile::detail

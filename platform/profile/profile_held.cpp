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
// The room of the block: a byte per File key, and never less than kLeastRoom, so that the index
// and the block together stay within 16 bytes a key.
constexpr std::size_t kRoomPerKey = 2;
constexpr std::size_t kLeastRoom = std::size_t{1} << 20;
// The records of a block: one per so many bytes of room, so that a block of short values is not
// cut by their number before their bytes.
constexpr std::size_t kRoomPerRecord = 24;
// A stretch of the file is read whole when its values of the block are at least one per
// kCallBytes of it (a read call costs about as much as copying that much); otherwise each value
// is read alone.
constexpr std::size_t kPiece = std::size_t{64} << 10;
constexpr std::size_t kCallBytes = 4096;

}  // namespace

HeldValues::HeldValues(LoadHeap& heap) noexcept
    : bytes_(heap), starts_(heap), held_(heap), offsets_(heap), order_(heap), piece_(heap) {}

void HeldValues::hold(const PlaylistIndex& index, Encoding encoding) {
    const std::size_t keys = index.files();
    mostHeld_ = kHeldTextBytes * (encoding == Encoding::bytes ? 1 : kMostBytesPerText);
    // a block's places are kept in 32 bits
    const std::size_t room = std::max(kLeastRoom, std::min<std::size_t>(keys, UINT32_MAX) * kRoomPerKey);
    bytes_.resize(std::min(room, keys * mostHeld_));
    const std::size_t records = std::min(keys, room / kRoomPerRecord);
    starts_.resize(records + 1);
    held_.resize(records);
    offsets_.resize(records);
    order_.resize(records);
    piece_.resize(kPiece);
    index_ = &index;
    first_ = end_ = 0;
}

bool HeldValues::find(ProfileFile& file, std::size_t record, std::string_view& held) {
    if (index_ == nullptr || record >= index_->files()) return false;
    // blocks follow each other onwards, as the reader asks; a record before the block is read
    // from the file, so that no order of asking makes a block be filled twice
    if (record < first_) return false;
    if (record >= end_) fill(file, record);
    const std::size_t i = record - first_;
    held = {bytes_.data() + starts_[i], held_[i]};
    return true;
}

// The block from record `first` on: as many records as its room holds, read in the file's order
// into their places in index order.
void HeldValues::fill(ProfileFile& file, std::size_t first) {
    const std::size_t keys = index_->files();
    std::size_t count = 0, used = 0;
    for (std::size_t r = first; r < keys && count < held_.size(); ++r, ++count) {
        const ValuePlace place = index_->place(r);
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(place.length, mostHeld_));
        if (used + take > bytes_.size()) break;
        offsets_[count] = place.offset;
        starts_[count] = static_cast<std::uint32_t>(used);
        used += take;
    }
    starts_[count] = static_cast<std::uint32_t>(used);
    first_ = first;
    end_ = first + count;
    readInFileOrder(file, count);
}

// Each stretch of kPiece bytes from a value on, read whole when it holds enough of the block's
// values, else each of its values read alone.
void HeldValues::readInFileOrder(ProfileFile& file, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) order_[i] = static_cast<std::uint32_t>(i);
    const auto before = [&](std::uint32_t a, std::uint32_t b) { return offsets_[a] < offsets_[b]; };
    if (!std::is_sorted(order_.data(), order_.data() + count, before))
        std::sort(order_.data(), order_.data() + count, before);
    for (std::size_t k = 0; k < count;) {
        const std::uint64_t start = offsets_[order_[k]];
        std::uint64_t end = start;
        std::size_t j = k;
        for (; j < count && offsets_[order_[j]] + wanted(order_[j]) <= start + kPiece; ++j)
            end = std::max(end, offsets_[order_[j]] + wanted(order_[j]));
        const bool whole = (j - k) * kCallBytes >= end - start;
        const std::size_t got = whole ? file.readInto(start, piece_.data(), static_cast<std::size_t>(end - start)) : 0;
        for (; k < j; ++k) {
            const std::uint32_t i = order_[k];
            char* const into = bytes_.data() + starts_[i];
            std::size_t copied = 0;
            if (!whole) {
                copied = file.readInto(offsets_[i], into, wanted(i));
            } else if (const std::size_t skip = static_cast<std::size_t>(offsets_[i] - start); skip < got) {
                copied = std::min(wanted(i), got - skip);
                std::memcpy(into, piece_.data() + skip, copied);
            }
            held_[i] = static_cast<std::uint16_t>(copied);
        }
    }
}

}  // namespace profile::detail

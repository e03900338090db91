#include "profile_held.h"

#include <algorithm>
#include <cstring>

#include "profile_index.h"

namespace profile::detail {

namespace {

// The room of the block: so many bytes per File key, and never less than kLeastRoom. A block
// holds as many values as fit, each cut to what a playlist's reader can take, so the file is read
// through about (the values' mean length / kRoomPerKey) times whatever their order.
constexpr std::size_t kRoomPerKey = 12;
constexpr std::size_t kLeastRoom = std::size_t{1} << 20;
// The records of a block: one per so many bytes of room, so that a block of short values is not
// cut by their number before their bytes.
constexpr std::size_t kRoomPerRecord = 24;
// What a block's reading reads at a time: larger than the window's pieces, since a shuffled file's
// every piece holds values of every block.
constexpr std::size_t kPiece = std::size_t{1} << 18;

}  // namespace

HeldValues::HeldValues(LoadHeap& heap) noexcept
    : bytes_(heap), starts_(heap), held_(heap), order_(heap), skips_(heap), pieces_(heap), piece_(heap) {}

void HeldValues::hold(const PlaylistIndex& index) {
    const std::size_t keys = index.files();
    // a block's places are kept in 32 bits
    const std::size_t room = std::max(kLeastRoom, std::min<std::size_t>(keys, UINT32_MAX / kRoomPerKey) * kRoomPerKey);
    bytes_.resize(room);
    const std::size_t records = std::min(keys, room / kRoomPerRecord);
    starts_.resize(records + 1);
    held_.resize(records);
    order_.resize(records);
    skips_.resize(records);
    std::uint64_t lowest = UINT64_MAX, highest = 0;
    for (std::size_t r = 0; r < keys; ++r) {
        const std::uint64_t offset = index.place(r).segment;
        lowest = std::min(lowest, offset);
        highest = std::max(highest, offset);
    }
    // the index is held only when its values lie in fewer pieces than it has keys
    lowest_ = keys == 0 ? 0 : lowest;
    pieces_.resize(keys == 0 ? 1 : static_cast<std::size_t>((highest - lowest) / kPiece) + 2);
    piece_.resize(kPiece + kHeldValueBytes);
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

// The block from record `first` on: as many records as its room holds, read piece by piece in the
// file's order (one forward read through the part of the file they lie in) into their places in
// index order.
void HeldValues::fill(ProfileFile& file, std::size_t first) {
    const std::size_t keys = index_->files();
    std::size_t count = 0, used = 0;
    for (std::size_t r = first; r < keys && count < held_.size(); ++r, ++count) {
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(index_->place(r).length, kHeldValueBytes));
        if (used + take > bytes_.size()) break;
        starts_[count] = static_cast<std::uint32_t>(used);
        used += take;
    }
    starts_[count] = static_cast<std::uint32_t>(used);
    first_ = first;
    end_ = first + count;
    sortByPiece(count);
    for (std::size_t p = 0; p + 1 < pieces_.size(); ++p)
        if (pieces_[p] != pieces_[p + 1]) readPiece(file, p);
}

// order_ holds the block's records piece after piece; pieces_[p] where those of piece p start.
void HeldValues::sortByPiece(std::size_t count) {
    std::fill(pieces_.data(), pieces_.data() + pieces_.size(), std::uint32_t{0});
    const auto from = [&](std::size_t i) { return index_->place(first_ + i).segment - lowest_; };
    for (std::size_t i = 0; i < count; ++i) ++pieces_[static_cast<std::size_t>(from(i) / kPiece) + 1];
    for (std::size_t p = 1; p < pieces_.size(); ++p) pieces_[p] += pieces_[p - 1];
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t offset = from(i);
        const std::uint32_t k = pieces_[static_cast<std::size_t>(offset / kPiece)]++;
        order_[k] = static_cast<std::uint32_t>(i);
        skips_[k] = static_cast<std::uint32_t>(offset % kPiece);
    }
    // each start moved on to the next piece's: moved back
    for (std::size_t p = pieces_.size() - 1; p > 0; --p) pieces_[p] = pieces_[p - 1];
    pieces_[0] = 0;
}

// Piece p and what its last values need past its end, in one read; each of its records copied.
void HeldValues::readPiece(ProfileFile& file, std::size_t p) {
    const std::size_t got = file.readInto(lowest_ + std::uint64_t{p} * kPiece, piece_.data(), piece_.size());
    for (std::uint32_t k = pieces_[p]; k < pieces_[p + 1]; ++k) {
        const std::uint32_t i = order_[k];
        const std::size_t skip = skips_[k];
        const std::size_t wanted = starts_[i + 1] - starts_[i];
        const std::size_t copied = skip >= got ? 0 : std::min(wanted, got - skip);
        if (copied != 0) std::memcpy(bytes_.data() + starts_[i], piece_.data() + skip, copied);
        held_[i] = static_cast<std::uint16_t>(copied);
    }
}

}  // namespace profile::detail

// The values of a playlist's File keys, when the file holds them out of the order the reader asks
// for them: the start of each held in memory a block of index numbers at a time, each block read
// in the file's order, so that a shuffled playlist costs a few sequential reads of the file and
// not a read per value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "profile_file.h"
#include "profile_text.h"

namespace profile::detail {

class PlaylistIndex;

class HeldValues {
public:
    explicit HeldValues(LoadHeap& heap) noexcept;
    HeldValues(const HeldValues&) = delete;
    HeldValues& operator=(const HeldValues&) = delete;

    // From now on the start of the index's File values is served from memory.
    void hold(const PlaylistIndex& index, Encoding encoding);

    // The held bytes of the file at the start of the value of the index's record `record`,
    // filling the block from it on first when it lies past the block held; false when the record
    // is not held (one before the block held, nothing held, or the file cut since it was indexed).
    bool find(ProfileFile& file, std::size_t record, std::string_view& held);

private:
    void fill(ProfileFile& file, std::size_t first);
    void readInFileOrder(ProfileFile& file, std::size_t count);
    std::size_t wanted(std::size_t i) const noexcept { return starts_[i + 1] - starts_[i]; }

    const PlaylistIndex* index_ = nullptr;
    std::size_t mostHeld_ = 0;         // bytes of the file held of a value at most
    std::size_t room_ = 0;             // bytes a block may fill, its records' places included
    HeapArray<char> bytes_;            // the block's values, in index order
    HeapArray<std::uint32_t> starts_;  // where each record of the block starts in bytes_
    HeapArray<std::uint64_t> order_;   // the block's records in the file's order: offset, record
    HeapArray<char> piece_;            // a stretch of the file that holds several of them
    std::size_t first_ = 0, end_ = 0;  // the index's records in the block
    bool cut_ = false;                 // a read came short: the file is no longer what was indexed
};

}  // namespace profile::detail

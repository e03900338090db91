// The values of a playlist's File keys, when the file holds them out of the order the reader asks
// for them: held in memory a block of index numbers at a time, each block filled by one forward
// read through the file, piece by piece, so that a shuffled playlist costs a few sequential reads of the file
// and not a read per value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "profile_file.h"

namespace profile::detail {

class PlaylistIndex;

// What is held of a value: as much as a playlist's reader can take of it. The rest of a longer
// value is read from the file when asked for.
inline constexpr std::size_t kHeldValueBytes = 260;

class HeldValues {
public:
    explicit HeldValues(LoadHeap& heap) noexcept;
    HeldValues(const HeldValues&) = delete;
    HeldValues& operator=(const HeldValues&) = delete;

    // From now on the index's File values are served from memory, its memory sized by the number
    // of File keys.
    void hold(const PlaylistIndex& index);
    bool holding() const noexcept { return index_ != nullptr; }

    // The held start of the value of the index's record `record` (up to kHeldValueBytes of it),
    // filling the block from it on first when it lies past the block held; false when the record
    // is not held (one before the block held).
    bool find(ProfileFile& file, std::size_t record, std::string_view& held);

private:
    void fill(ProfileFile& file, std::size_t first);
    void sortByPiece(std::size_t count);
    void readPiece(ProfileFile& file, std::size_t p);

    const PlaylistIndex* index_ = nullptr;
    HeapArray<char> bytes_;            // the block's values, in index order
    HeapArray<std::uint32_t> starts_;  // where each record of the block starts in bytes_
    HeapArray<std::uint16_t> held_;    // how many bytes of it were read
    HeapArray<std::uint32_t> order_;   // the block's records by the piece of the file they lie in
    HeapArray<std::uint32_t> skips_;   // and where each lies in its piece, in the same order
    HeapArray<std::uint32_t> pieces_;  // where each piece's records start in order_
    HeapArray<char> piece_;            // one piece of the file and what a value crossing its end needs
    std::uint64_t lowest_ = 0;         // the offset of the first piece: the lowest value's
    std::size_t first_ = 0, end_ = 0;  // the index's records in the block
};

}  // namespace profile::detail

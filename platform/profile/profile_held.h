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
    std::size_t taken(std::size_t record) const noexcept;
    std::size_t start(std::size_t i) const noexcept;
    void setStart(std::size_t i, std::size_t start) noexcept;
    std::size_t wanted(std::size_t i) const noexcept { return start(i + 1) - start(i); }

    const PlaylistIndex* index_ = nullptr;
    std::size_t mostHeld_ = 0;  // bytes of the file held of a value at most
    // The block, in one allocation of its room: its records in the file's order (a word each,
    // the offset above the record), where each record's value starts in index order (4 bytes
    // each, and where the last ends), then the values.
    HeapArray<std::uint64_t> block_;
    std::uint64_t* order_ = nullptr;
    char* starts_ = nullptr;
    char* values_ = nullptr;
    HeapArray<char> piece_;            // a stretch of the file that holds several of them
    std::size_t first_ = 0, end_ = 0;  // the index's records in the block
    bool cut_ = false;                 // a read came short: the file is no longer what was indexed
};

}  // namespace profile::detail

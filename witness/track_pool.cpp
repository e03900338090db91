/*
 * Constructs tracks in place in raw blocks, each counting its filled slots. Only the last block
 * grows, so numbers follow block order. Lookups walk the blocks, considering filled slots only.
 */
#include "witness/track_pool.h"

#include <cstdint>
#include <new>
#include <stdexcept>

namespace witness {

TrackPool::~TrackPool() {
    for (Block& block : blocks_) {
        for (std::size_t i = 0; i < block.used; ++i) block.first[i].~Track();
        ::operator delete(block.first);
    }
}

Track& TrackPool::at(std::size_t number) const {
    for (const Block& block : blocks_) {
        if (number < block.used) return block.first[number];
        // Number 300 passes the first block's 256 and becomes slot 44 of the second.
        number -= block.used;
    }
    throw std::out_of_range("no such track");
}

Track& TrackPool::add(Conduct& conduct) {
    if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
        const std::size_t capacity = blocks_.empty() ? kFirstBlock : 2 * blocks_.back().capacity;
        // Reserving first keeps push_back from throwing once the block is allocated, which would
        // leak it.
        blocks_.reserve(blocks_.size() + 1);
        blocks_.push_back(Block{static_cast<Track*>(::operator new(capacity * sizeof(Track))), capacity, 0});
    }
    Block& block = blocks_.back();
    Track* track = new (block.first + block.used) Track(conduct, static_cast<int>(size_));
    // Counted only after construction, so a throwing constructor leaves nothing to destroy.
    ++block.used;
    ++size_;
    return *track;
}

Track* TrackPool::find(const void* pointer) const noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(pointer);
    for (const Block& block : blocks_) {
        const auto begin = reinterpret_cast<std::uintptr_t>(block.first);
        if (address < begin || address >= begin + block.used * sizeof(Track)) continue;
        Track* candidate = block.first + (address - begin) / sizeof(Track);
        // An address inside a track but off its IUnknown yields null.
        return static_cast<const void*>(static_cast<IUnknown*>(candidate)) == pointer ? candidate : nullptr;
    }
    return nullptr;
}

}  // namespace witness

// The tracks of one recorder, made in blocks that double in size: a track never moves, making
// one costs no allocation of its own, and a pointer is told to be one of them by its address.
#pragma once

#include <cstddef>
#include <vector>

#include "host/objects.h"

namespace witness {

// The witness is a host made of the host core: its names are the core's.
using namespace host;

class TrackPool {
public:
    TrackPool() noexcept = default;
    TrackPool(const TrackPool&) = delete;
    TrackPool& operator=(const TrackPool&) = delete;
    ~TrackPool();

    std::size_t size() const noexcept { return size_; }
    // The track of that number; std::out_of_range for a number never made.
    Track& at(std::size_t number) const;
    // Makes the next track, numbered size(); std::bad_alloc when no block can be had for it.
    Track& add(Conduct& conduct);
    // The track whose IUnknown a pointer is; null for any other pointer.
    Track* find(const void* pointer) const noexcept;

private:
    struct Block {
        Track* first;
        std::size_t capacity;
        std::size_t used;
    };
    static constexpr std::size_t kFirstBlock = 256;

    std::vector<Block> blocks_;
    std::size_t size_ = 0;
};

}  // namespace witness

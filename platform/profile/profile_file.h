// The file under a profile name and what one reading of it holds: where the platform looks for it
// (the one part that differs between platforms besides the reading's memory), the memory of one
// reading, and the file's bytes read through one window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com_error.h"
#include "platform/regular_file.h"
#include "platform/win.h"
#include "profile_read_size.h"

namespace profile::detail {

// The path at which the platform looks for a profile of this name: a bare name (no folder in it)
// lies in the Windows directory on Windows and in the current directory elsewhere. An empty or
// null name denotes no file: the result is empty.
std::string locateProfile(const char* fileName);

// The memory of one reading. On Windows a private heap, destroyed with the reading, so that
// nothing a load used stays committed after it; elsewhere the process heap. Every allocation
// raises E_OUTOFMEMORY when it cannot be had.
class LoadHeap {
public:
    LoadHeap();
    LoadHeap(const LoadHeap&) = delete;
    LoadHeap& operator=(const LoadHeap&) = delete;
    ~LoadHeap();

    void* allocate(std::size_t bytes);
    void release(void* block) noexcept;
    // Gives the memory of the blocks released back to the system where the heap keeps it.
    void giveBackFreed() noexcept;

private:
    HANDLE heap_;
};

// An allocator of a LoadHeap, for the containers of a reading.
template <class T>
struct HeapAllocator {
    using value_type = T;
    HeapAllocator(LoadHeap& heap) noexcept : heap(&heap) {}
    template <class U>
    HeapAllocator(const HeapAllocator<U>& other) noexcept : heap(other.heap) {}
    T* allocate(std::size_t count) {
        if (count > SIZE_MAX / sizeof(T)) raiseError(E_OUTOFMEMORY);
        return static_cast<T*>(heap->allocate(count * sizeof(T)));
    }
    void deallocate(T* items, std::size_t) noexcept { heap->release(items); }
    // Items added by a resize are left uninitialised: a buffer's room is not touched before use.
    template <class U>
    void construct(U* item) noexcept {
        ::new (static_cast<void*>(item)) U;
    }
    friend bool operator==(const HeapAllocator& a, const HeapAllocator& b) noexcept { return a.heap == b.heap; }
    friend bool operator!=(const HeapAllocator& a, const HeapAllocator& b) noexcept { return a.heap != b.heap; }

    LoadHeap* heap;
};

// An array in a LoadHeap, its items uninitialised when it grows.
template <class T>
using HeapArray = std::vector<T, HeapAllocator<T>>;

// One regular file, opened once (without waiting on a device or a pipe, which are refused), read
// through one window of kReadPiece bytes. Only what the file held when it was opened is read: a
// file that grows meanwhile ends where it ended then.
class ProfileFile {
public:
    ProfileFile(const std::string& path, LoadHeap& heap);
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    bool isOpen() const noexcept { return open_; }
    // Whether a read has failed: what was read cannot be trusted to be the file.
    bool failed() const noexcept { return failed_; }

    // The bytes from `offset` on that the window holds after a read if needed: empty at the end
    // (or once a read has failed). A reader going onwards gets whole pieces; one that jumps gets
    // 1 KiB, so that a value read out of the file's order costs a small read, not a piece.
    std::string_view at(std::uint64_t offset) noexcept;

    // Reads up to `size` bytes from `offset` into `to`, past the window, never past the size the
    // file had when it was opened: the bytes read, 0 at the end or once a read has failed.
    std::size_t readInto(std::uint64_t offset, char* to, std::size_t size) noexcept;

private:
    RegularFile file_;
    HeapArray<char> window_;
    std::uint64_t size_ = 0;
    std::uint64_t start_ = 0;  // the file offset of window_[0]
    std::size_t held_ = 0;     // bytes of window_ that hold the file
    bool open_ = false;
    bool failed_ = false;
};

}  // namespace profile::detail

// A file opened for reading only when it is a regular file (a disk file on Windows): a folder, a
// device, a pipe or a socket is refused without being read, and the open never waits on one.
// Other openers stay free to read, write, rename and delete the file while it is open; reads one
// after the other end at the size the file had when it was opened, so a file that grows while it
// is read ends where it ended then (one version of the file per open, and a file that grows faster
// than it is read is still read to an end). Both readers open their playlists through it.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "platform/unique.h"
#include "platform/win.h"

class RegularFile {
public:
    explicit RegularFile(const char* fileName) noexcept {
        if (fileName != nullptr && *fileName != '\0') open(fileName);
    }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const noexcept { return static_cast<bool>(file_); }

    // Up to `size` bytes into `into`, their number in `got` (0 at the end, which is at the latest
    // the size at the open); false when the read fails.
    bool read(void* into, std::size_t size, std::size_t& got) noexcept {
        got = 0;
        if (size > left_) size = static_cast<std::size_t>(left_);
        if (size == 0) return true;
        if (!readSome(into, size, got)) return false;
        left_ -= got;
        return true;
    }
    // Up to `size` bytes from byte `offset` on (0 at or past the end); false when the read fails.
    // On Windows it moves the file's position, so a file is read either by read() or by readAt().
    bool readAt(std::uint64_t offset, void* into, std::size_t size, std::size_t& got) noexcept;
    // The file's size now; false when it cannot be told.
    bool size(std::uint64_t& bytes) noexcept;

private:
    void open(const char* fileName) noexcept;
    bool readSome(void* into, std::size_t size, std::size_t& got) noexcept;

    UniqueFile file_;
    std::uint64_t left_ = 0;  // what remains of the size the file had when it was opened
#ifdef _WIN32
    std::uint64_t position_ = 0;  // where readAt() left the file's position
#endif
};

#ifdef _WIN32

// Opening for reading does not wait on a device or a pipe; what is not a disk file is then closed
// unread (NUL, a console, a pipe, and under Wine a Unix device or FIFO reached through a drive all
// have another type; a folder does not open at all).
inline void RegularFile::open(const char* fileName) noexcept {
    file_.reset(CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (file_ && (GetFileType(file_.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file_.get(), &size))) file_.reset();
    if (file_) left_ = static_cast<std::uint64_t>(size.QuadPart);
}

inline bool RegularFile::readSome(void* into, std::size_t size, std::size_t& got) noexcept {
    DWORD read = 0;
    if (!ReadFile(file_.get(), into, static_cast<DWORD>(size), &read, nullptr)) return false;
    got = read;
    return true;
}

// A read at an offset given in an OVERLAPPED costs Wine some fifty times a plain read; the
// position is moved instead, and only when the read does not go on where the last one ended.
inline bool RegularFile::readAt(std::uint64_t offset, void* into, std::size_t size, std::size_t& got) noexcept {
    got = 0;
    if (offset != position_) {
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(offset);
        if (!SetFilePointerEx(file_.get(), to, nullptr, FILE_BEGIN)) return false;
        position_ = offset;
    }
    DWORD read = 0;
    if (!ReadFile(file_.get(), into, static_cast<DWORD>(size), &read, nullptr)) return false;
    position_ += read;
    got = read;
    return true;
}

inline bool RegularFile::size(std::uint64_t& bytes) noexcept {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_.get(), &size)) return false;
    bytes = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

#else

// O_NONBLOCK: opening a FIFO without a writer, or a device, returns at once; the type is then
// checked on the open descriptor, so nothing can swap the file between the check and the read.
// Reads of a regular file ignore the flag.
inline void RegularFile::open(const char* fileName) noexcept {
    file_.reset(::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file_ && (::fstat(file_.get(), &status) != 0 || !S_ISREG(status.st_mode))) file_.reset();
    if (file_) left_ = static_cast<std::uint64_t>(status.st_size);
}

inline bool RegularFile::readSome(void* into, std::size_t size, std::size_t& got) noexcept {
    ssize_t read;
    do read = ::read(file_.get(), into, size);
    while (read < 0 && errno == EINTR);
    got = read > 0 ? static_cast<std::size_t>(read) : 0;
    return read >= 0;
}

inline bool RegularFile::readAt(std::uint64_t offset, void* into, std::size_t size, std::size_t& got) noexcept {
    ssize_t read;
    do read = ::pread(file_.get(), into, size, static_cast<off_t>(offset));
    while (read < 0 && errno == EINTR);
    got = read > 0 ? static_cast<std::size_t>(read) : 0;
    return read >= 0;
}

inline bool RegularFile::size(std::uint64_t& bytes) noexcept {
    struct stat status {};
    if (::fstat(file_.get(), &status) != 0) return false;
    bytes = static_cast<std::uint64_t>(status.st_size);
    return true;
}

#endif

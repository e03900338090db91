// A playlist file read front to back as the C runtime's text mode delivers it, applied here to
// the file's raw bytes so that every platform reads alike:
//   - CR LF becomes LF, also when the pair straddles two reads;
//   - any other CR is delivered unchanged;
//   - the first 0x1A ends the file.
// Pieces come as a line read of at most kPieceBytes delivers them.
#pragma once

#include <cstddef>

#include "platform/regular_file.h"
#include "platform/win.h"

// Where a stream's bytes come from.
class ByteSource {
public:
    // Up to `size` bytes into `into`; 0 at the end or when the read fails.
    virtual std::size_t read(unsigned char* into, std::size_t size) noexcept = 0;

protected:
    ~ByteSource() = default;
};

// A playlist file open for reading. Only a regular file opens: a folder, a device, a pipe or a
// socket is refused without being read, and the open never waits on one. Other openers stay
// free to read, write and delete the file while it is open.
class PlaylistFile final : public ByteSource {
public:
    explicit PlaylistFile(const char* fileName) noexcept : file_(fileName) {}

    bool isOpen() const noexcept { return file_.isOpen(); }
    std::size_t read(unsigned char* into, std::size_t size) noexcept override;

private:
    RegularFile file_;
};

class TextStream {
public:
    static constexpr std::size_t kPieceBytes = 1023;
    static constexpr std::size_t kBufferBytes = kPieceBytes + 1;  // the piece and its NUL
    static constexpr std::size_t kReadBytes = 16 * 1024;          // one read from the source

    explicit TextStream(ByteSource& source) noexcept : source_(source) {}
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;

    // The next piece into `piece` (kBufferBytes): the bytes up to and including the first LF,
    // or kPieceBytes bytes without one, or what is left at the end of the file; always
    // NUL-terminated. `textLength` is the length of its text, the bytes before its first NUL.
    // False when there is no further piece.
    bool readPiece(char* piece, std::size_t& textLength) noexcept;

private:
    static constexpr std::size_t kNoNul = static_cast<std::size_t>(-1);

    std::size_t takeSpan(char* into, std::size_t room, bool& lineEnded, std::size_t& nulAt) noexcept;
    bool refill() noexcept;
    std::size_t nulFrom(std::size_t position) const noexcept;

    ByteSource& source_;
    bool ended_ = false;  // end of file, the first 0x1A, or a failed read: nothing more is read
    std::size_t position_ = 0;
    std::size_t filled_ = 0;  // the bytes of the last read, cut before its first 0x1A
    std::size_t nul_ = 0;     // the first NUL of the buffer at or after position_, or filled_
    unsigned char buffer_[kReadBytes];
};

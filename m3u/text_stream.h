// A playlist file read front to back as the C runtime's text mode delivers it, applied here to
// a file opened in binary mode so that every platform reads alike:
//   - CR LF becomes LF, also when the pair straddles two reads;
//   - any other CR is delivered unchanged;
//   - the first 0x1A ends the file.
// Pieces come as a line read of at most kPieceBytes delivers them.
#pragma once

#include <cstddef>
#include <cstdio>

class TextStream {
public:
    static constexpr std::size_t kPieceBytes = 1023;
    static constexpr std::size_t kBufferBytes = kPieceBytes + 1;  // the piece and its NUL
    static constexpr std::size_t kReadBytes = 16 * 1024;           // one read from the file

    // Opens `fileName` for reading; an open that fails (no name, no such file, no access) leaves
    // the stream without a file.
    explicit TextStream(const char* fileName) noexcept;
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;
    ~TextStream();

    bool isOpen() const noexcept { return file_ != nullptr; }

    // The next piece into `piece` (kBufferBytes): the bytes up to and including the first LF,
    // or kPieceBytes bytes without one, or what is left at the end of the file; always
    // NUL-terminated. False when there is no further piece.
    bool readPiece(char* piece) noexcept;

private:
    static constexpr int kEnd = -1;

    int next() noexcept;  // the next delivered byte, or kEnd
    int nextRaw() noexcept;
    int peekRaw() noexcept;
    bool refill() noexcept;

    std::FILE* file_ = nullptr;
    bool ended_ = false;  // end of file, the first 0x1A, or a failed read
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    unsigned char buffer_[kReadBytes];
};

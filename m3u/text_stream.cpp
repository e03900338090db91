#include "m3u/text_stream.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr char kCR = 0x0D;
constexpr char kLF = 0x0A;
constexpr int kCtrlZ = 0x1A;
}  // namespace

// --- The file.

std::size_t PlaylistFile::read(unsigned char* into, std::size_t size) noexcept {
    std::size_t got = 0;
    return file_.read(into, size, got) ? got : 0;
}

// --- The stream.

// The first 0x1A is found once per read: the bytes before it are all that is ever delivered.
bool TextStream::refill() noexcept {
    if (ended_) return false;
    position_ = 0;
    filled_ = source_.read(buffer_, sizeof buffer_);
    if (const void* ctrlZ = std::memchr(buffer_, kCtrlZ, filled_)) {
        filled_ = static_cast<std::size_t>(static_cast<const unsigned char*>(ctrlZ) - buffer_);
        ended_ = true;
    }
    if (filled_ == 0) ended_ = true;  // the end, or a read that failed
    nul_ = nulFrom(0);
    return filled_ != 0;
}

// NULs are found once per read too, so that no piece is searched for its text's end.
std::size_t TextStream::nulFrom(std::size_t position) const noexcept {
    const void* nul = std::memchr(buffer_ + position, 0, filled_ - position);
    return nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - buffer_) : filled_;
}

// Moves delivered bytes from the buffer into `into`, at most `room`, up to and including the
// first LF. Only a CR right before that LF can be half of a pair, since no other LF lies in the
// span; a CR that ends the buffer waits for the next read to tell. The first NUL delivered, if
// any, is `nulAt` bytes into the span.
std::size_t TextStream::takeSpan(char* into, std::size_t room, bool& lineEnded, std::size_t& nulAt) noexcept {
    const unsigned char* begin = buffer_ + position_;
    const std::size_t available = filled_ - position_;
    // One byte beyond the room: a CR LF there is still delivered as one LF that fits.
    const auto* lf = static_cast<const unsigned char*>(std::memchr(begin, kLF, std::min(available, room + 1)));
    std::size_t taken = std::min(available, room);
    std::size_t delivered = taken;
    if (lf != nullptr) {
        const auto beforeLf = static_cast<std::size_t>(lf - begin);
        if (beforeLf > 0 && begin[beforeLf - 1] == kCR) {
            taken = beforeLf + 1;
            delivered = beforeLf;  // the pair as one LF
            lineEnded = true;
        } else if (beforeLf < room) {
            taken = delivered = beforeLf + 1;
            lineEnded = true;
        }  // otherwise the LF does not fit: the piece is full before it
    }
    std::memcpy(into, begin, delivered);
    if (lineEnded) into[delivered - 1] = kLF;
    if (nul_ < position_ + delivered) nulAt = nul_ - position_;
    position_ += taken;
    if (nul_ < position_) nul_ = nulFrom(position_);

    if (!lineEnded && into[delivered - 1] == kCR && position_ == filled_ && refill() && buffer_[0] == kLF) {
        into[delivered - 1] = kLF;  // the pair straddled two reads
        position_ = 1;
        lineEnded = true;
    }
    return delivered;
}

bool TextStream::readPiece(char* piece, std::size_t& textLength) noexcept {
    std::size_t length = 0;
    textLength = kNoNul;
    bool lineEnded = false;
    while (length < kPieceBytes && !lineEnded && (position_ < filled_ || refill())) {
        std::size_t nulAt = kNoNul;
        const std::size_t taken = takeSpan(piece + length, kPieceBytes - length, lineEnded, nulAt);
        if (nulAt != kNoNul && textLength == kNoNul) textLength = length + nulAt;
        length += taken;
    }
    piece[length] = '\0';
    if (textLength == kNoNul) textLength = length;
    return length != 0;
}

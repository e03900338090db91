#include "m3u/text_stream.h"

namespace {
constexpr int kCR = 0x0D;
constexpr int kLF = 0x0A;
constexpr int kCtrlZ = 0x1A;
}  // namespace

// "rb": the rules of text mode are applied below; the file is never created, and other openers
// stay free to read and write it.
TextStream::TextStream(const char* fileName) noexcept {
    if (fileName) file_ = std::fopen(fileName, "rb");
    if (file_) std::setvbuf(file_, nullptr, _IONBF, 0);  // this stream keeps the only buffer
    ended_ = file_ == nullptr;
}

TextStream::~TextStream() {
    if (file_) std::fclose(file_);
}

bool TextStream::refill() noexcept {
    if (ended_) return false;
    position_ = 0;
    filled_ = std::fread(buffer_, 1, sizeof buffer_, file_);
    if (filled_ == 0) ended_ = true;  // the end, or a read that failed: nothing more is delivered
    return filled_ != 0;
}

int TextStream::nextRaw() noexcept {
    if (position_ == filled_ && !refill()) return kEnd;
    return buffer_[position_++];
}

int TextStream::peekRaw() noexcept {
    if (position_ == filled_ && !refill()) return kEnd;
    return buffer_[position_];
}

int TextStream::next() noexcept {
    const int c = nextRaw();
    if (c == kCtrlZ) {
        ended_ = true;
        filled_ = position_ = 0;
        return kEnd;
    }
    if (c == kCR && peekRaw() == kLF) return nextRaw();
    return c;
}

bool TextStream::readPiece(char* piece) noexcept {
    std::size_t length = 0;
    while (length < kPieceBytes) {
        const int c = next();
        if (c == kEnd) break;
        piece[length++] = static_cast<char>(c);
        if (c == kLF) break;
    }
    piece[length] = '\0';
    return length != 0;
}

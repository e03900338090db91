#include "m3u/line_end.h"

namespace {
const MultiByteCodePage moduleCodePage = MultiByteCodePage::ansi();  // taken when the module loads

constexpr char kCR = '\r';
constexpr char kLF = '\n';

// The last `byte` among the first `length` of `text`, or null.
char* lastByte(char* text, std::size_t length, char byte) noexcept {
    for (char* p = text + length; p != text;)
        if (*--p == byte) return p;
    return nullptr;
}
}  // namespace

MultiByteCodePage MultiByteCodePage::ansi() noexcept { return MultiByteCodePage(GetACP()); }

const MultiByteCodePage& MultiByteCodePage::ofModule() noexcept { return moduleCodePage; }

MultiByteCodePage::MultiByteCodePage(UINT codePage) noexcept {
    for (int b = 0; b < 256; ++b) {
        isLeadByte_[b] = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(b)) != FALSE;
        hasLeadBytes_ = hasLeadBytes_ || isLeadByte_[b];
    }
}

// By bytes, from the end: a piece's LF is its last byte, so that search stops at once.
void MultiByteCodePage::cutLineEnd(char* text, std::size_t length) const noexcept {
    if (hasLeadBytes_) return cutByCharacters(text, length);
    if (char* cr = lastByte(text, length, kCR)) {
        *cr = '\0';
        length = static_cast<std::size_t>(cr - text);
    }
    if (char* lf = lastByte(text, length, kLF)) *lf = '\0';
}

// One walk from the start, character by character: the last CR, and the last LF before it or,
// without a CR, the last LF. A lead byte at the very end is passed over.
void MultiByteCodePage::cutByCharacters(char* text, std::size_t length) const noexcept {
    char* cr = nullptr;
    char* lf = nullptr;
    char* lfBeforeCr = nullptr;
    for (char *p = text, *end = text + length; p != end; ++p) {
        if (isLeadByte_[static_cast<unsigned char>(*p)]) {
            if (p + 1 == end) break;
            ++p;  // its trail byte belongs to the same character
        } else if (*p == kCR) {
            cr = p;
            lfBeforeCr = lf;
        } else if (*p == kLF) {
            lf = p;
        }
    }
    if (cr) {
        *cr = '\0';
        lf = lfBeforeCr;
    }
    if (lf) *lf = '\0';
}

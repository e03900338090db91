#include "m3u/multi_byte_code_page.h"

#include <cstring>

namespace {
const MultiByteCodePage moduleCodePage = MultiByteCodePage::ansi();  // taken when the module loads

constexpr char kCR = '\r';
constexpr char kLF = '\n';

// The last `byte` among the first `length` of `text`, or null: memchr from the front, which in
// the usual piece without that byte is one vectorised pass.
char* lastByte(char* text, std::size_t length, char byte) noexcept {
    char* found = nullptr;
    for (char *p = text, *end = text + length; p != end; ++p) {
        p = static_cast<char*>(std::memchr(p, byte, static_cast<std::size_t>(end - p)));
        if (!p) break;
        found = p;
    }
    return found;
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

// By bytes. A piece's only LF is its last byte: a CR is before it, and the cut there removes both.
void MultiByteCodePage::cutLineEnd(char* text, std::size_t length) const noexcept {
    if (hasLeadBytes_) return cutByCharacters(text, length);
    if (char* cr = lastByte(text, length, kCR)) *cr = '\0';
    else if (length > 0 && text[length - 1] == kLF) text[length - 1] = '\0';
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

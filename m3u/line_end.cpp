#include "m3u/line_end.h"

#include <cstring>

namespace {
const MultiByteCodePage moduleCodePage = MultiByteCodePage::ansi();  // taken when the module loads
}

MultiByteCodePage MultiByteCodePage::ansi() noexcept { return MultiByteCodePage(GetACP()); }

const MultiByteCodePage& MultiByteCodePage::ofModule() noexcept { return moduleCodePage; }

MultiByteCodePage::MultiByteCodePage(UINT codePage) noexcept {
    for (int b = 0; b < 256; ++b) {
        isLeadByte_[b] = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(b)) != FALSE;
        hasLeadBytes_ = hasLeadBytes_ || isLeadByte_[b];
    }
}

char* MultiByteCodePage::findLast(char* text, char byte) const noexcept {
    if (!hasLeadBytes_) return std::strrchr(text, byte);
    char* found = nullptr;
    for (char* p = text; *p != '\0'; ++p) {
        if (isLeadByte_[static_cast<unsigned char>(*p)]) {
            if (p[1] == '\0') break;  // a lead byte at the very end is passed over
            ++p;                      // its trail byte belongs to the same character
        } else if (*p == byte) {
            found = p;
        }
    }
    return found;
}

void MultiByteCodePage::cutLineEnd(char* text) const noexcept {
    if (char* cr = findLast(text, '\r')) *cr = '\0';
    if (char* lf = findLast(text, '\n')) *lf = '\0';
}

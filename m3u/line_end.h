// Cutting the line end off a piece, by characters of the multi-byte code page: the system ANSI
// code page in force when the module was loaded. In a double-byte code page a lead byte and the
// byte after it are one character, so a CR or LF right after a lead byte is never a line end.
#pragma once

#include "platform/win.h"

class MultiByteCodePage {
public:
    // The ANSI code page now in force.
    static MultiByteCodePage ansi() noexcept;
    // The code page captured when the module was loaded.
    static const MultiByteCodePage& ofModule() noexcept;

    explicit MultiByteCodePage(UINT codePage) noexcept;

    // Ends `text` at its last CR, then what is left at its last LF. Both searches stop at the
    // first NUL and step by characters.
    void cutLineEnd(char* text) const noexcept;

private:
    char* findLast(char* text, char byte) const noexcept;

    bool hasLeadBytes_ = false;
    bool isLeadByte_[256] = {};
};

// Cutting the line end off a piece, by characters of the multi-byte code page: the system ANSI
// code page in force when the module was loaded. In a double-byte code page a lead byte and the
// byte after it are one character, so a CR or LF right after a lead byte is never a line end.
#pragma once

#include <cstddef>

#include "platform/win.h"

class MultiByteCodePage {
public:
    // The ANSI code page now in force.
    static MultiByteCodePage ansi() noexcept;
    // The code page captured when the module was loaded.
    static const MultiByteCodePage& ofModule() noexcept;

    explicit MultiByteCodePage(UINT codePage) noexcept;

    // Ends the text of a piece at its last CR, then what is left at its last LF, searching by
    // characters. `text` is a piece's text: `length` bytes, no NUL among them (the text ends at
    // the piece's first NUL) and one after them, and at most one LF, as the piece's last byte.
    void cutLineEnd(char* text, std::size_t length) const noexcept;

private:
    void cutByCharacters(char* text, std::size_t length) const noexcept;

    bool hasLeadBytes_ = false;
    bool isLeadByte_[256] = {};
};

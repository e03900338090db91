// The code pages besides UTF-8, one file each (codepage_1252.cpp, codepage_932.cpp), as the
// conversion routines (codepage.cpp) use them: a character decoded from bytes, and the bytes for
// a code unit, exactly or by best fit. Shared by those three files alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "platform/win.h"

namespace standin {

// One character decoded from the bytes.
struct Decoded {
    char16_t units[2];
    int count;     // 1 or 2 units
    bool invalid;  // replaced; MB_ERR_INVALID_CHARS makes it an error
};

// Best-fit replacements that WideCharToMultiByte applies unless WC_NO_BEST_FIT_CHARS is given,
// as observed on the platform, in tables sorted by the code unit.
struct BestFit {
    char16_t from;
    WORD to;  // a byte, or lead byte << 8 | trail byte
};
template <std::size_t N>
int lookupBestFit(const BestFit (&table)[N], char16_t c) noexcept {
    auto it = std::lower_bound(std::begin(table), std::end(table), c,
                               [](const BestFit& e, char16_t v) { return e.from < v; });
    return it != std::end(table) && it->from == c ? it->to : -1;
}

// ---- 1252 (codepage_1252.cpp) ----
char16_t decode1252(BYTE b) noexcept;
// The byte for the code unit, or -1 when the code page has none; the best fit's, or -1 when it
// has no look-alike either.
int encode1252Exact(char16_t c) noexcept;
int bestFit1252(char16_t c) noexcept;

// ---- 932 (codepage_932.cpp) ----
inline bool isLead932(BYTE b) noexcept { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The code page's tables, made at their first use and kept for the process; null when the
// system's converter is missing. Throws std::bad_alloc when they cannot be made (tried again at
// the next use).
struct Tables932;
const Tables932* tables932();
// Decodes the character at s[pos] and moves pos past it.
Decoded decode932(const Tables932& t, const BYTE* s, std::size_t n, std::size_t& pos) noexcept;
// The bytes for the code unit (lead byte << 8 | trail byte for a pair), or -1 when the code page
// has none; the best fit's, or -1 when it has no look-alike either.
int encode932Exact(const Tables932& t, char16_t c) noexcept;
int bestFit932(char16_t c) noexcept;

}  // namespace standin

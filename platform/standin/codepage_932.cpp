// Code page 932 (Japanese), through glibc's CP932 converter with the platform's differences, and
// the best fits observed on the platform.
#include <iconv.h>

#include <mutex>
#include <vector>

#include "codepage.h"

namespace standin {

struct Tables932 {
    std::vector<char16_t> pairs = std::vector<char16_t>(0x10000, 0);  // lead << 8 | trail -> code unit
    std::vector<WORD> encode = std::vector<WORD>(0x10000, 0);         // code unit -> bytes, 0: none
    char16_t single[256] = {};
    bool singleDefined[256] = {};
};

namespace {

constexpr char16_t dbcsDefaultCharacter = 0x30FB;  // what 932 gives for a pair it does not define

// Latin-1 letters and signs, and one katakana. Laid out by hand, eight pairs to a line.
// clang-format off
constexpr BestFit bestFit932Table[] = {
    {0x00A1, 0x0021}, {0x00A2, 0x8191}, {0x00A3, 0x8192}, {0x00A5, 0x005C}, {0x00A6, 0x007C}, {0x00A9, 0x0063}, {0x00AA, 0x0061}, {0x00AB, 0x81E1},
    {0x00AC, 0x81CA}, {0x00AD, 0x002D}, {0x00AE, 0x0052}, {0x00AF, 0x8150}, {0x00B2, 0x0032}, {0x00B3, 0x0033}, {0x00B5, 0x83CA}, {0x00B7, 0x8145},
    {0x00B8, 0x8143}, {0x00B9, 0x0031}, {0x00BA, 0x006F}, {0x00BB, 0x81E2}, {0x00C0, 0x0041}, {0x00C1, 0x0041}, {0x00C2, 0x0041}, {0x00C3, 0x0041},
    {0x00C4, 0x0041}, {0x00C5, 0x0041}, {0x00C6, 0x0041}, {0x00C7, 0x0043}, {0x00C8, 0x0045}, {0x00C9, 0x0045}, {0x00CA, 0x0045}, {0x00CB, 0x0045},
    {0x00CC, 0x0049}, {0x00CD, 0x0049}, {0x00CE, 0x0049}, {0x00CF, 0x0049}, {0x00D0, 0x0044}, {0x00D1, 0x004E}, {0x00D2, 0x004F}, {0x00D3, 0x004F},
    {0x00D4, 0x004F}, {0x00D5, 0x004F}, {0x00D6, 0x004F}, {0x00D8, 0x004F}, {0x00D9, 0x0055}, {0x00DA, 0x0055}, {0x00DB, 0x0055}, {0x00DC, 0x0055},
    {0x00DD, 0x0059}, {0x00DE, 0x0054}, {0x00DF, 0x0073}, {0x00E0, 0x0061}, {0x00E1, 0x0061}, {0x00E2, 0x0061}, {0x00E3, 0x0061}, {0x00E4, 0x0061},
    {0x00E5, 0x0061}, {0x00E6, 0x0061}, {0x00E7, 0x0063}, {0x00E8, 0x0065}, {0x00E9, 0x0065}, {0x00EA, 0x0065}, {0x00EB, 0x0065}, {0x00EC, 0x0069},
    {0x00ED, 0x0069}, {0x00EE, 0x0069}, {0x00EF, 0x0069}, {0x00F0, 0x0064}, {0x00F1, 0x006E}, {0x00F2, 0x006F}, {0x00F3, 0x006F}, {0x00F4, 0x006F},
    {0x00F5, 0x006F}, {0x00F6, 0x006F}, {0x00F8, 0x006F}, {0x00F9, 0x0075}, {0x00FA, 0x0075}, {0x00FB, 0x0075}, {0x00FC, 0x0075}, {0x00FD, 0x0079},
    {0x00FE, 0x0074}, {0x00FF, 0x0079}, {0x3094, 0x8394},
};
// clang-format on

int iconvOne(iconv_t cd, const char* in, std::size_t inBytes, char* out, std::size_t outBytes) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(in);
    char* op = out;
    std::size_t il = inBytes, ol = outBytes;
    if (iconv(cd, &ip, &il, &op, &ol) != 0 || il != 0) return -1;  // also refuses inexact mappings
    return static_cast<int>(outBytes - ol);
}

char16_t decodeWithIconv(iconv_t cd, const char* bytes, std::size_t n) {
    char out[8];
    if (iconvOne(cd, bytes, n, out, sizeof out) != 2) return 0;
    return static_cast<char16_t>(static_cast<BYTE>(out[0]) | static_cast<BYTE>(out[1]) << 8);
}

void buildDecoding(Tables932& t, iconv_t toUnicode) {
    for (int b = 0; b < 0x80; ++b) t.single[b] = static_cast<char16_t>(b), t.singleDefined[b] = true;
    for (int b = 0xA1; b <= 0xDF; ++b)
        t.single[b] = static_cast<char16_t>(0xFF61 + b - 0xA1), t.singleDefined[b] = true;
    t.single[0x80] = 0x0080, t.singleDefined[0x80] = true;
    // 0xA0 and 0xFD-0xFF reach the private use area, but count as invalid for MB_ERR_INVALID_CHARS.
    t.single[0xA0] = 0xF8F0, t.single[0xFD] = 0xF8F1, t.single[0xFE] = 0xF8F2, t.single[0xFF] = 0xF8F3;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!isLead932(static_cast<BYTE>(lead))) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            t.pairs[lead << 8 | trail] = decodeWithIconv(toUnicode, pair, 2);
        }
    }
}

WORD packed(const char* bytes, int n) {
    return n == 1 ? static_cast<BYTE>(bytes[0])
                  : static_cast<WORD>(static_cast<BYTE>(bytes[0]) << 8 | static_cast<BYTE>(bytes[1]));
}

void buildEncoding(Tables932& t, iconv_t fromUnicode) {
    for (unsigned c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue;
        const char unit[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        char out[8];
        const int n = iconvOne(fromUnicode, unit, 2, out, sizeof out);
        if (n != 1 && n != 2) continue;
        const WORD bytes = packed(out, n);
        // Keep only mappings that come back; glibc's one-way extras are not the platform's.
        const char16_t back = n == 1 ? t.single[static_cast<BYTE>(out[0])] : t.pairs[bytes];
        if (back == c) t.encode[c] = bytes;
    }
    t.encode[0x0080] = 0x80;
    t.encode[0xF8F0] = 0xA0, t.encode[0xF8F1] = 0xFD, t.encode[0xF8F2] = 0xFE, t.encode[0xF8F3] = 0xFF;
}

}  // namespace

const Tables932* tables932() {
    static std::once_flag once;
    static Tables932* tables = nullptr;
    std::call_once(once, [] {
        iconv_t toUnicode = iconv_open("UTF-16LE", "CP932");
        iconv_t fromUnicode = iconv_open("CP932", "UTF-16LE");
        if (toUnicode != reinterpret_cast<iconv_t>(-1) && fromUnicode != reinterpret_cast<iconv_t>(-1)) {
            auto* t = new Tables932;  // lives as long as the process
            buildDecoding(*t, toUnicode);
            buildEncoding(*t, fromUnicode);
            tables = t;
        }
        if (toUnicode != reinterpret_cast<iconv_t>(-1)) iconv_close(toUnicode);
        if (fromUnicode != reinterpret_cast<iconv_t>(-1)) iconv_close(fromUnicode);
    });
    return tables;
}

Decoded decode932(const Tables932& t, const BYTE* s, std::size_t n, std::size_t& pos) noexcept {
    const BYTE first = s[pos++];
    if (!isLead932(first)) return {{t.single[first], 0}, 1, !t.singleDefined[first]};
    // A lead byte takes the next byte with it unless the text ends or a NUL follows.
    if (pos >= n || s[pos] == 0) return {{dbcsDefaultCharacter, 0}, 1, true};
    const BYTE trail = s[pos++];
    const char16_t c = t.pairs[first << 8 | trail];
    return c ? Decoded{{c, 0}, 1, false} : Decoded{{dbcsDefaultCharacter, 0}, 1, true};
}

int encode932Exact(const Tables932& t, char16_t c) noexcept { return c == 0 ? 0 : (t.encode[c] ? t.encode[c] : -1); }
int bestFit932(char16_t c) noexcept { return lookupBestFit(bestFit932Table, c); }

}  // namespace standin

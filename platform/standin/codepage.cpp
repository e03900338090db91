// Code pages: the ANSI code page chosen when the library loads, and conversions between it,
// UTF-8, 1252 and 932 and UTF-16, with the platform's rules for counts, buffers and replacement.
#include <iconv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "internal.h"
#include "platform/native/standin.h"

namespace {

constexpr char16_t replacementCharacter = 0xFFFD;
constexpr char16_t dbcsDefaultCharacter = 0x30FB;  // what 932 gives for a pair it does not define
constexpr BYTE defaultByte = '?';

// The value of STANDIN_ACP as a code page the stand-in takes; 0 for any other text.
UINT codePageNamed(const char* setting) noexcept {
    static const struct {
        const char* name;
        UINT codePage;
    } taken[] = {{"65001", CP_UTF8}, {"1252", 1252}, {"932", 932}};
    for (const auto& t : taken)
        if (std::strcmp(setting, t.name) == 0) return t.codePage;
    return 0;
}

// STANDIN_ACP as it was when the library loaded; empty when unset. Any value it does not take
// gives 65001, and StandinCodePageSettingError says so.
const char* const acpVariable = "STANDIN_ACP";
const bool acpGiven = std::getenv(acpVariable) != nullptr;
const std::string acpSetting = acpGiven ? std::getenv(acpVariable) : "";

UINT readAnsiCodePage() noexcept {
    const UINT named = codePageNamed(acpSetting.c_str());
    return named ? named : CP_UTF8;
}
// Read once, when the library loads, as Windows fixes the ANSI code page for a process.
const UINT ansiCodePage = readAnsiCodePage();

UINT resolve(UINT codePage) noexcept {
    // One setting stands in for the ANSI, OEM and thread code pages alike.
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP ? ansiCodePage : codePage;
}
bool supported(UINT codePage) noexcept { return codePage == CP_UTF8 || codePage == 1252 || codePage == 932; }

// ---- 1252, from the public definition of the code page ----
// 0x80-0x9F; the five bytes the code page leaves undefined map to the code points of equal value.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
char16_t decode1252(BYTE b) noexcept { return b >= 0x80 && b < 0xA0 ? cp1252High[b - 0x80] : b; }
int encode1252Exact(char16_t c) noexcept {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
    for (int i = 0; i < 32; ++i)
        if (cp1252High[i] == c) return 0x80 + i;
    return -1;
}

struct BestFit {
    char16_t from;
    WORD to;  // a byte, or lead byte << 8 | trail byte
};
// Best-fit replacements that WideCharToMultiByte applies unless WC_NO_BEST_FIT_CHARS is given,
// as observed on the platform: Latin letters lose their marks; Greek letters, symbols, box
// drawing, CJK punctuation and the full-width ASCII forms take their nearest look-alikes.
// The tables are laid out by hand, eight pairs to a line.
// clang-format off
constexpr BestFit bestFit1252[] = {
    {0x0100, 0x41}, {0x0101, 0x61}, {0x0102, 0x41}, {0x0103, 0x61}, {0x0104, 0x41}, {0x0105, 0x61}, {0x0106, 0x43}, {0x0107, 0x63},
    {0x0108, 0x43}, {0x0109, 0x63}, {0x010A, 0x43}, {0x010B, 0x63}, {0x010C, 0x43}, {0x010D, 0x63}, {0x010E, 0x44}, {0x010F, 0x64},
    {0x0110, 0xD0}, {0x0111, 0x64}, {0x0112, 0x45}, {0x0113, 0x65}, {0x0114, 0x45}, {0x0115, 0x65}, {0x0116, 0x45}, {0x0117, 0x65},
    {0x0118, 0x45}, {0x0119, 0x65}, {0x011A, 0x45}, {0x011B, 0x65}, {0x011C, 0x47}, {0x011D, 0x67}, {0x011E, 0x47}, {0x011F, 0x67},
    {0x0120, 0x47}, {0x0121, 0x67}, {0x0122, 0x47}, {0x0123, 0x67}, {0x0124, 0x48}, {0x0125, 0x68}, {0x0126, 0x48}, {0x0127, 0x68},
    {0x0128, 0x49}, {0x0129, 0x69}, {0x012A, 0x49}, {0x012B, 0x69}, {0x012C, 0x49}, {0x012D, 0x69}, {0x012E, 0x49}, {0x012F, 0x69},
    {0x0130, 0x49}, {0x0131, 0x69}, {0x0134, 0x4A}, {0x0135, 0x6A}, {0x0136, 0x4B}, {0x0137, 0x6B}, {0x0139, 0x4C}, {0x013A, 0x6C},
    {0x013B, 0x4C}, {0x013C, 0x6C}, {0x013D, 0x4C}, {0x013E, 0x6C}, {0x0141, 0x4C}, {0x0142, 0x6C}, {0x0143, 0x4E}, {0x0144, 0x6E},
    {0x0145, 0x4E}, {0x0146, 0x6E}, {0x0147, 0x4E}, {0x0148, 0x6E}, {0x014C, 0x4F}, {0x014D, 0x6F}, {0x014E, 0x4F}, {0x014F, 0x6F},
    {0x0150, 0x4F}, {0x0151, 0x6F}, {0x0154, 0x52}, {0x0155, 0x72}, {0x0156, 0x52}, {0x0157, 0x72}, {0x0158, 0x52}, {0x0159, 0x72},
    {0x015A, 0x53}, {0x015B, 0x73}, {0x015C, 0x53}, {0x015D, 0x73}, {0x015E, 0x53}, {0x015F, 0x73}, {0x0162, 0x54}, {0x0163, 0x74},
    {0x0164, 0x54}, {0x0165, 0x74}, {0x0166, 0x54}, {0x0167, 0x74}, {0x0168, 0x55}, {0x0169, 0x75}, {0x016A, 0x55}, {0x016B, 0x75},
    {0x016C, 0x55}, {0x016D, 0x75}, {0x016E, 0x55}, {0x016F, 0x75}, {0x0170, 0x55}, {0x0171, 0x75}, {0x0172, 0x55}, {0x0173, 0x75},
    {0x0174, 0x57}, {0x0175, 0x77}, {0x0176, 0x59}, {0x0177, 0x79}, {0x0179, 0x5A}, {0x017A, 0x7A}, {0x017B, 0x5A}, {0x017C, 0x7A},
    {0x0180, 0x62}, {0x0189, 0xD0}, {0x0191, 0x83}, {0x0197, 0x49}, {0x019A, 0x6C}, {0x019F, 0x4F}, {0x01A0, 0x4F}, {0x01A1, 0x6F},
    {0x01AB, 0x74}, {0x01AE, 0x54}, {0x01AF, 0x55}, {0x01B0, 0x75}, {0x01B6, 0x7A}, {0x01C0, 0x7C}, {0x01C3, 0x21}, {0x01CD, 0x41},
    {0x01CE, 0x61}, {0x01CF, 0x49}, {0x01D0, 0x69}, {0x01D1, 0x4F}, {0x01D2, 0x6F}, {0x01D3, 0x55}, {0x01D4, 0x75}, {0x01D5, 0x55},
    {0x01D6, 0x75}, {0x01D7, 0x55}, {0x01D8, 0x75}, {0x01D9, 0x55}, {0x01DA, 0x75}, {0x01DB, 0x55}, {0x01DC, 0x75}, {0x01DE, 0x41},
    {0x01DF, 0x61}, {0x01E4, 0x47}, {0x01E5, 0x67}, {0x01E6, 0x47}, {0x01E7, 0x67}, {0x01E8, 0x4B}, {0x01E9, 0x6B}, {0x01EA, 0x4F},
    {0x01EB, 0x6F}, {0x01EC, 0x4F}, {0x01ED, 0x6F}, {0x01F0, 0x6A}, {0x0261, 0x67}, {0x02B9, 0x27}, {0x02BA, 0x22}, {0x02BC, 0x27},
    {0x02C4, 0x5E}, {0x02C8, 0x27}, {0x02C9, 0xAF}, {0x02CA, 0xB4}, {0x02CB, 0x60}, {0x02CD, 0x5F}, {0x02DA, 0xB0}, {0x0300, 0x60},
    {0x0301, 0xB4}, {0x0302, 0x5E}, {0x0303, 0x7E}, {0x0304, 0xAF}, {0x0305, 0xAF}, {0x0308, 0xA8}, {0x030A, 0xB0}, {0x030E, 0x22},
    {0x0327, 0xB8}, {0x0331, 0x5F}, {0x0332, 0x5F}, {0x037E, 0x3B}, {0x0393, 0x47}, {0x0398, 0x54}, {0x03A3, 0x53}, {0x03A6, 0x46},
    {0x03A9, 0x4F}, {0x03B1, 0x61}, {0x03B2, 0xDF}, {0x03B4, 0x64}, {0x03B5, 0x65}, {0x03BC, 0xB5}, {0x03C0, 0x70}, {0x03C3, 0x73},
    {0x03C4, 0x74}, {0x03C6, 0x66}, {0x04BB, 0x68}, {0x0589, 0x3A}, {0x066A, 0x25}, {0x2000, 0x20}, {0x2001, 0x20}, {0x2002, 0x20},
    {0x2003, 0x20}, {0x2004, 0x20}, {0x2005, 0x20}, {0x2006, 0x20}, {0x2010, 0x2D}, {0x2011, 0x2D}, {0x2017, 0x3D}, {0x2024, 0xB7},
    {0x2032, 0x27}, {0x2035, 0x60}, {0x2044, 0x2F}, {0x2070, 0xB0}, {0x2074, 0x34}, {0x2075, 0x35}, {0x2076, 0x36}, {0x2077, 0x37},
    {0x2078, 0x38}, {0x207F, 0x6E}, {0x2080, 0x30}, {0x2081, 0x31}, {0x2082, 0x32}, {0x2083, 0x33}, {0x2084, 0x34}, {0x2085, 0x35},
    {0x2086, 0x36}, {0x2087, 0x37}, {0x2088, 0x38}, {0x2089, 0x39}, {0x20A1, 0xA2}, {0x20A4, 0xA3}, {0x20A7, 0x50}, {0x2102, 0x43},
    {0x2107, 0x45}, {0x210A, 0x67}, {0x210B, 0x48}, {0x210C, 0x48}, {0x210D, 0x48}, {0x210E, 0x68}, {0x2110, 0x49}, {0x2111, 0x49},
    {0x2112, 0x4C}, {0x2113, 0x6C}, {0x2115, 0x4E}, {0x2118, 0x50}, {0x2119, 0x50}, {0x211A, 0x51}, {0x211B, 0x52}, {0x211C, 0x52},
    {0x211D, 0x52}, {0x2124, 0x5A}, {0x2128, 0x5A}, {0x212A, 0x4B}, {0x212B, 0xC5}, {0x212C, 0x42}, {0x212D, 0x43}, {0x212E, 0x65},
    {0x212F, 0x65}, {0x2130, 0x45}, {0x2131, 0x46}, {0x2133, 0x4D}, {0x2134, 0x6F}, {0x2205, 0xD8}, {0x2212, 0x2D}, {0x2213, 0xB1},
    {0x2215, 0x2F}, {0x2216, 0x5C}, {0x2217, 0x2A}, {0x2218, 0xB0}, {0x2219, 0xB7}, {0x221A, 0x76}, {0x221E, 0x38}, {0x2223, 0x7C},
    {0x2229, 0x6E}, {0x2236, 0x3A}, {0x223C, 0x7E}, {0x2248, 0x98}, {0x2261, 0x3D}, {0x2264, 0x3D}, {0x2265, 0x3D}, {0x226A, 0xAB},
    {0x226B, 0xBB}, {0x22C5, 0xB7}, {0x2302, 0xA6}, {0x2303, 0x5E}, {0x2310, 0xAC}, {0x2320, 0x28}, {0x2321, 0x29}, {0x2329, 0x3C},
    {0x232A, 0x3E}, {0x2500, 0x2D}, {0x2502, 0xA6}, {0x250C, 0x2B}, {0x2510, 0x2B}, {0x2514, 0x2B}, {0x2518, 0x2B}, {0x251C, 0x2B},
    {0x2524, 0xA6}, {0x252C, 0x2D}, {0x2534, 0x2D}, {0x253C, 0x2B}, {0x2550, 0x2D}, {0x2551, 0xA6}, {0x2552, 0x2B}, {0x2553, 0x2B},
    {0x2554, 0x2B}, {0x2555, 0x2B}, {0x2556, 0x2B}, {0x2557, 0x2B}, {0x2558, 0x2B}, {0x2559, 0x2B}, {0x255A, 0x2B}, {0x255B, 0x2B},
    {0x255C, 0x2B}, {0x255D, 0x2B}, {0x255E, 0xA6}, {0x255F, 0xA6}, {0x2560, 0xA6}, {0x2561, 0xA6}, {0x2562, 0xA6}, {0x2563, 0xA6},
    {0x2564, 0x2D}, {0x2565, 0x2D}, {0x2566, 0x2D}, {0x2567, 0x2D}, {0x2568, 0x2D}, {0x2569, 0x2D}, {0x256A, 0x2B}, {0x256B, 0x2B},
    {0x256C, 0x2B}, {0x2580, 0xAF}, {0x2584, 0x5F}, {0x2588, 0xA6}, {0x258C, 0xA6}, {0x2590, 0xA6}, {0x2591, 0xA6}, {0x2592, 0xA6},
    {0x2593, 0xA6}, {0x25A0, 0xA6}, {0x263C, 0xA4}, {0x2758, 0x7C}, {0x3000, 0x20}, {0x3008, 0x3C}, {0x3009, 0x3E}, {0x300A, 0xAB},
    {0x300B, 0xBB}, {0x301A, 0x5B}, {0x301B, 0x5D}, {0x30FB, 0xB7}, {0xFF01, 0x21}, {0xFF02, 0x22}, {0xFF03, 0x23}, {0xFF04, 0x24},
    {0xFF05, 0x25}, {0xFF06, 0x26}, {0xFF07, 0x27}, {0xFF08, 0x28}, {0xFF09, 0x29}, {0xFF0A, 0x2A}, {0xFF0B, 0x2B}, {0xFF0C, 0x2C},
    {0xFF0D, 0x2D}, {0xFF0E, 0x2E}, {0xFF0F, 0x2F}, {0xFF10, 0x30}, {0xFF11, 0x31}, {0xFF12, 0x32}, {0xFF13, 0x33}, {0xFF14, 0x34},
    {0xFF15, 0x35}, {0xFF16, 0x36}, {0xFF17, 0x37}, {0xFF18, 0x38}, {0xFF19, 0x39}, {0xFF1A, 0x3A}, {0xFF1B, 0x3B}, {0xFF1C, 0x3C},
    {0xFF1D, 0x3D}, {0xFF1E, 0x3E}, {0xFF20, 0x40}, {0xFF21, 0x41}, {0xFF22, 0x42}, {0xFF23, 0x43}, {0xFF24, 0x44}, {0xFF25, 0x45},
    {0xFF26, 0x46}, {0xFF27, 0x47}, {0xFF28, 0x48}, {0xFF29, 0x49}, {0xFF2A, 0x4A}, {0xFF2B, 0x4B}, {0xFF2C, 0x4C}, {0xFF2D, 0x4D},
    {0xFF2E, 0x4E}, {0xFF2F, 0x4F}, {0xFF30, 0x50}, {0xFF31, 0x51}, {0xFF32, 0x52}, {0xFF33, 0x53}, {0xFF34, 0x54}, {0xFF35, 0x55},
    {0xFF36, 0x56}, {0xFF37, 0x57}, {0xFF38, 0x58}, {0xFF39, 0x59}, {0xFF3A, 0x5A}, {0xFF3B, 0x5B}, {0xFF3C, 0x5C}, {0xFF3D, 0x5D},
    {0xFF3E, 0x5E}, {0xFF3F, 0x5F}, {0xFF40, 0x60}, {0xFF41, 0x61}, {0xFF42, 0x62}, {0xFF43, 0x63}, {0xFF44, 0x64}, {0xFF45, 0x65},
    {0xFF46, 0x66}, {0xFF47, 0x67}, {0xFF48, 0x68}, {0xFF49, 0x69}, {0xFF4A, 0x6A}, {0xFF4B, 0x6B}, {0xFF4C, 0x6C}, {0xFF4D, 0x6D},
    {0xFF4E, 0x6E}, {0xFF4F, 0x6F}, {0xFF50, 0x70}, {0xFF51, 0x71}, {0xFF52, 0x72}, {0xFF53, 0x73}, {0xFF54, 0x74}, {0xFF55, 0x75},
    {0xFF56, 0x76}, {0xFF57, 0x77}, {0xFF58, 0x78}, {0xFF59, 0x79}, {0xFF5A, 0x7A}, {0xFF5B, 0x7B}, {0xFF5C, 0x7C}, {0xFF5D, 0x7D},
    {0xFF5E, 0x7E},
};
// For 932: Latin-1 letters and signs, and one katakana.
constexpr BestFit bestFit932[] = {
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
template <std::size_t N>
int lookupBestFit(const BestFit (&table)[N], char16_t c) noexcept {
    auto it = std::lower_bound(std::begin(table), std::end(table), c,
                               [](const BestFit& e, char16_t v) { return e.from < v; });
    return it != std::end(table) && it->from == c ? it->to : -1;
}

// ---- 932, through glibc's CP932 converter, with the platform's differences ----
bool isLead932(BYTE b) noexcept { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

struct Tables932 {
    std::vector<char16_t> pairs = std::vector<char16_t>(0x10000, 0);  // lead << 8 | trail -> code unit
    std::vector<WORD> encode = std::vector<WORD>(0x10000, 0);         // code unit -> bytes, 0: none
    char16_t single[256] = {};
    bool singleDefined[256] = {};
};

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

// ---- decoding: one character at a time ----
struct Decoded {
    char16_t units[2];
    int count;     // 1 or 2 units
    bool invalid;  // replaced; MB_ERR_INVALID_CHARS makes it an error
};

bool continuation(BYTE b) noexcept { return (b & 0xC0) == 0x80; }

// UTF-8 as the platform reads it: a lead byte and the continuation bytes that fit it make one
// character; a sequence cut short, or a second byte outside the range its lead allows (overlong
// forms, surrogates, beyond U+10FFFF), becomes one U+FFFD for what was read so far.
Decoded decodeUtf8(const BYTE* s, std::size_t n, std::size_t& pos) noexcept {
    const BYTE lead = s[pos++];
    if (lead < 0x80) return {{lead, 0}, 1, false};
    int needed;
    BYTE low = 0x80, high = 0xBF;  // the range allowed for the second byte
    if (lead >= 0xC2 && lead <= 0xDF) needed = 1;
    else if (lead >= 0xE0 && lead <= 0xEF)
        needed = 2, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4)
        needed = 3, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else return {{replacementCharacter, 0}, 1, true};
    char32_t value = lead & (0x3F >> needed);
    for (int i = 0; i < needed; ++i) {
        if (pos >= n || !continuation(s[pos])) return {{replacementCharacter, 0}, 1, true};
        const BYTE b = s[pos++];
        value = value << 6 | (b & 0x3F);
        if (i == 0 && (b < low || b > high)) return {{replacementCharacter, 0}, 1, true};
    }
    if (value < 0x10000) return {{static_cast<char16_t>(value), 0}, 1, false};
    value -= 0x10000;
    return {{static_cast<char16_t>(0xD800 + (value >> 10)), static_cast<char16_t>(0xDC00 + (value & 0x3FF))}, 2, false};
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

// ---- encoding ----
struct Encoder {
    UINT codePage;
    DWORD flags;
    const char* defaultChar;
    const Tables932* t932;
    bool usedDefault = false;
    bool invalid = false;

    // Appends the bytes for s[pos] (and its pair's second half, for UTF-8).
    template <class Out>
    void encode(const char16_t* s, std::size_t n, std::size_t& pos, Out& out) {
        const char16_t c = s[pos++];
        if (codePage == CP_UTF8) return encodeUtf8(c, s, n, pos, out);
        int bytes = codePage == 1252 ? encode1252Exact(c) : (c == 0 ? 0 : (t932->encode[c] ? t932->encode[c] : -1));
        if (bytes < 0 && !(flags & WC_NO_BEST_FIT_CHARS))
            bytes = codePage == 1252 ? lookupBestFit(bestFit1252, c) : lookupBestFit(bestFit932, c);
        if (bytes < 0) return appendDefault(out);
        appendPacked(static_cast<WORD>(bytes), out);
    }

private:
    template <class Out>
    void appendPacked(WORD bytes, Out& out) {
        if (bytes > 0xFF) out += static_cast<char>(bytes >> 8);
        out += static_cast<char>(bytes & 0xFF);
    }
    template <class Out>
    void appendDefault(Out& out) {
        usedDefault = true;
        if (!defaultChar) {
            out += static_cast<char>(defaultByte);
            return;
        }
        const BYTE first = static_cast<BYTE>(defaultChar[0]);
        out += static_cast<char>(first);
        if (codePage == 932 && isLead932(first) && defaultChar[1]) out += static_cast<char>(defaultChar[1]);
    }
    template <class Out>
    void encodeUtf8(char16_t c, const char16_t* s, std::size_t n, std::size_t& pos, Out& out) {
        char32_t value = c;
        if (c >= 0xD800 && c < 0xDC00 && pos < n && s[pos] >= 0xDC00 && s[pos] < 0xE000)
            value = 0x10000 + ((c - 0xD800) << 10) + (s[pos++] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000) {
            // A lone surrogate becomes U+FFFD, or an error with WC_ERR_INVALID_CHARS.
            invalid = true;
            usedDefault = true;
            value = replacementCharacter;
        }
        if (value < 0x80) {
            out += static_cast<char>(value);
        } else if (value < 0x800) {
            out += static_cast<char>(0xC0 | value >> 6);
            out += static_cast<char>(0x80 | (value & 0x3F));
        } else if (value < 0x10000) {
            out += static_cast<char>(0xE0 | value >> 12);
            out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (value & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | value >> 18);
            out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (value & 0x3F));
        }
    }
};

// The caller's buffer as a conversion routine fills it: units go in while there is room, and all
// are counted, so that one pass both converts and measures, without memory of its own (the
// platform's routines allocate nothing).
template <class Unit>
struct BoundedOutput {
    Unit* buffer;
    std::size_t room;  // 0 when the caller only asks for the size
    std::size_t count = 0;

    BoundedOutput& operator+=(Unit unit) noexcept {
        if (count < room) buffer[count] = unit;
        ++count;
        return *this;
    }
    bool overflowed() const noexcept { return count > room; }
};

constexpr DWORD multiByteFlags = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
constexpr DWORD wideCharFlags =
    WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_ERR_INVALID_CHARS | WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS;

int fail(DWORD error) noexcept {
    SetLastError(error);
    return 0;
}

// The conversions write straight into the caller's buffer; the one thing they may allocate is the
// code page 932 tables, at their first use. When that runs out of memory the routine fails with 0
// and ERROR_NOT_ENOUGH_MEMORY, and the tables are tried again at the next use: no C++ exception
// leaves a platform routine.
template <class Body>
int convertingWithin(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// The conversion routines' bodies, below them.
int multiByteToWide(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide, int wideCount);
int wideToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte, int multiByteCount,
                    LPCSTR defaultChar, LPBOOL usedDefaultChar);

// ---- ASCII: the same code unit for the byte in every code page supported ----
// Each of UTF-8, 1252 and 932 maps the bytes 0x00-0x7F to U+0000-U+007F and back, one to one,
// valid and without replacement; text made of them alone is copied, not decoded.
bool isAscii(const BYTE* s, std::size_t count) noexcept {
    BYTE any = 0;
    for (std::size_t i = 0; i < count; ++i) any |= s[i];
    return any < 0x80;
}
bool isAscii(const char16_t* s, std::size_t count) noexcept {
    char16_t any = 0;
    for (std::size_t i = 0; i < count; ++i) any |= s[i];
    return any < 0x80;
}

// Decodes count bytes into units; false when MB_ERR_INVALID_CHARS meets an invalid character.
template <class Out>
bool decodeAll(UINT codePage, bool strict, const BYTE* s, std::size_t count, Out& out) {
    const Tables932* t932 = codePage == 932 ? tables932() : nullptr;
    for (std::size_t pos = 0; pos < count;) {
        if (codePage == 1252) {
            out += decode1252(s[pos++]);
            continue;
        }
        const Decoded d = codePage == CP_UTF8 ? decodeUtf8(s, count, pos) : decode932(*t932, s, count, pos);
        if (d.invalid && strict) return false;
        for (int i = 0; i < d.count; ++i) out += d.units[i];
    }
    return true;
}

}  // namespace

namespace standin {
UINT activeCodePage() noexcept { return ansiCodePage; }

std::u16string widen(const char* text, UINT codePage) {
    std::u16string out;
    codePage = resolve(codePage);
    if (!text || !supported(codePage) || (codePage == 932 && !tables932())) return out;
    const std::size_t count = std::strlen(text);
    out.reserve(count);  // no code page makes more units than bytes
    decodeAll(codePage, false, reinterpret_cast<const BYTE*>(text), count, out);
    return out;
}

std::string narrow(const std::u16string& text, UINT codePage) {
    std::string out;
    codePage = resolve(codePage);
    if (!supported(codePage) || (codePage == 932 && !tables932())) return out;
    Encoder encoder{codePage, 0, nullptr, codePage == 932 ? tables932() : nullptr};
    for (std::size_t pos = 0; pos < text.size();) encoder.encode(text.data(), text.size(), pos, out);
    return out;
}

std::u16string fromUtf8(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    decodeAll(CP_UTF8, false, reinterpret_cast<const BYTE*>(text.data()), text.size(), out);
    return out;
}

std::string toUtf8(const std::u16string& text) {
    std::string out;
    Encoder encoder{CP_UTF8, 0, nullptr, nullptr};
    for (std::size_t pos = 0; pos < text.size();) encoder.encode(text.data(), text.size(), pos, out);
    return out;
}
}  // namespace standin

extern "C" {

UINT WINAPI GetACP() { return ansiCodePage; }

const char* StandinCodePageSettingError() {
    static const std::string error =
        !acpGiven || codePageNamed(acpSetting.c_str())
            ? std::string()
            : std::string(acpVariable) + " is \"" + acpSetting + "\": it takes 65001 (UTF-8, the default), 1252 or 932";
    return error.c_str();
}

BOOL WINAPI GetCPInfo(UINT codePage, LPCPINFO info) {
    codePage = resolve(codePage);
    if (!info || !supported(codePage)) return fail(ERROR_INVALID_PARAMETER);
    std::memset(info, 0, sizeof *info);
    info->DefaultChar[0] = defaultByte;
    info->MaxCharSize = codePage == CP_UTF8 ? 4 : codePage == 932 ? 2 : 1;
    if (codePage == 932) {
        const BYTE ranges[] = {0x81, 0x9F, 0xE0, 0xFC};
        std::memcpy(info->LeadByte, ranges, sizeof ranges);
    }
    return TRUE;
}

BOOL WINAPI IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
    return resolve(codePage) == 932 && isLead932(testChar) ? TRUE : FALSE;
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                               int wideCount) {
    return convertingWithin(
        [&] { return multiByteToWide(codePage, flags, multiByte, multiByteCount, wide, wideCount); });
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                               int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    return convertingWithin([&] {
        return wideToMultiByte(codePage, flags, wide, wideCount, multiByte, multiByteCount, defaultChar,
                               usedDefaultChar);
    });
}

}  // extern "C"

namespace {

int multiByteToWide(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide, int wideCount) {
    DWORD hookError;
    if (standin::conversionShouldFail(hookError)) return fail(hookError);
    codePage = resolve(codePage);
    if (!multiByte || multiByteCount == 0 || wideCount < 0 || (!wide && wideCount != 0) || !supported(codePage))
        return fail(ERROR_INVALID_PARAMETER);
    if (flags & ~multiByteFlags) return fail(ERROR_INVALID_FLAGS);
    if (codePage == 932 && !tables932()) return fail(ERROR_INVALID_PARAMETER);
    // A negative count means the text runs to its NUL, which is converted too.
    const std::size_t count =
        multiByteCount < 0 ? std::strlen(multiByte) + 1 : static_cast<std::size_t>(multiByteCount);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(multiByte);
    if (isAscii(bytes, count)) {
        if (wideCount == 0) return static_cast<int>(count);
        if (count > static_cast<std::size_t>(wideCount)) return fail(ERROR_INSUFFICIENT_BUFFER);
        std::copy(bytes, bytes + count, wide);
        return static_cast<int>(count);
    }
    BoundedOutput<char16_t> out{wide, static_cast<std::size_t>(wideCount)};
    if (!decodeAll(codePage, (flags & MB_ERR_INVALID_CHARS) != 0, bytes, count, out))
        return fail(ERROR_NO_UNICODE_TRANSLATION);
    if (wideCount == 0) return static_cast<int>(out.count);  // the size the caller needs
    if (out.overflowed()) return fail(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(out.count);
}

int wideToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte, int multiByteCount,
                    LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    DWORD hookError;
    if (standin::conversionShouldFail(hookError)) return fail(hookError);
    codePage = resolve(codePage);
    if (!wide || wideCount == 0 || multiByteCount < 0 || (!multiByte && multiByteCount != 0) || !supported(codePage))
        return fail(ERROR_INVALID_PARAMETER);
    if (flags & ~wideCharFlags) return fail(ERROR_INVALID_FLAGS);
    if (codePage == 932 && !tables932()) return fail(ERROR_INVALID_PARAMETER);
    const std::size_t count = wideCount < 0 ? standin::length(wide) + 1 : static_cast<std::size_t>(wideCount);
    if (isAscii(wide, count)) {
        if (usedDefaultChar) *usedDefaultChar = FALSE;
        if (multiByteCount == 0) return static_cast<int>(count);
        if (count > static_cast<std::size_t>(multiByteCount)) return fail(ERROR_INSUFFICIENT_BUFFER);
        std::transform(wide, wide + count, multiByte, [](char16_t c) { return static_cast<char>(c); });
        return static_cast<int>(count);
    }
    Encoder encoder{codePage, flags, defaultChar, codePage == 932 ? tables932() : nullptr};
    BoundedOutput<char> out{multiByte, static_cast<std::size_t>(multiByteCount)};
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    for (std::size_t pos = 0; pos < count;) encoder.encode(wide, count, pos, out);
    if (encoder.invalid && (flags & WC_ERR_INVALID_CHARS)) return fail(ERROR_NO_UNICODE_TRANSLATION);
    if (usedDefaultChar) *usedDefaultChar = encoder.usedDefault ? TRUE : FALSE;
    if (multiByteCount == 0) return static_cast<int>(out.count);
    if (out.overflowed()) return fail(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(out.count);
}

}  // namespace

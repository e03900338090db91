// Code pages: the conversions' counting and buffer rules, UTF-8, 1252 and 932 as the platform
// converts them, and the ANSI code page the process runs with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/test_hooks.h"
#include "platform/win.h"
#include "support/standin_only.h"

namespace {

using Wide = std::basic_string<WCHAR>;

// The units MultiByteToWideChar gives for bytes (count given explicitly, no NUL added).
Wide toWide(UINT codePage, const std::string& bytes, DWORD flags = 0) {
    // The first call has no output buffer and only asks for the size. The count comes from the
    // string, so NULs inside bytes are converted like other characters. An empty string passes a
    // count of 0, which the platform refuses, so needed is 0.
    const int needed = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    Wide out(static_cast<std::size_t>(needed), 0);
    // Skipped when the sizing call gave 0, so a refused conversion and an empty input both come
    // back as an empty string. A test that must tell them apart calls the platform directly and
    // reads the last error.
    if (needed > 0) MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), &out[0], needed);
    return out;
}

// The reverse of toWide, sized and then filled in the same way. Pass defaultChar and usedDefault
// only for code pages that take them: the platform refuses both for UTF-8, and the result would
// then be an empty string.
std::string toBytes(UINT codePage, const Wide& units, DWORD flags = 0, LPCSTR defaultChar = nullptr,
                    BOOL* usedDefault = nullptr) {
    // Both calls get the same flags and default character, because these change the length: a
    // two-byte default in 932 needs more room than "?".
    const int needed = WideCharToMultiByte(codePage, flags, units.data(), static_cast<int>(units.size()), nullptr, 0,
                                           defaultChar, usedDefault);
    std::string out(static_cast<std::size_t>(needed), '\0');
    if (needed > 0)
        WideCharToMultiByte(codePage, flags, units.data(), static_cast<int>(units.size()), &out[0], needed, defaultChar,
                            usedDefault);
    return out;
}

// Each value becomes one UTF-16 unit and is cut to the width of WCHAR, so a character beyond
// U+FFFF has to be given as its surrogate pair: U+1F600 is 0xD83D, 0xDE00.
Wide units(std::initializer_list<unsigned> values) {
    Wide w;
    for (unsigned v : values) w += static_cast<WCHAR>(v);
    return w;
}

// ---- the rules common to every code page (ASCII reads alike in all of them) ----

TEST(Conversion, CountsAndBuffersFollowThePlatformsRules) {
    WCHAR wide[8];
    char narrow[8];
    static const struct {
        const char* name;
        int count;     // of input
        int capacity;  // of output; 0 asks for the size
        int expected;  // result
        DWORD error;   // last error when the result is 0
    } cases[] = {
        {"-1 converts the NUL too", -1, 8, 4, 0},
        {"an explicit count converts no NUL", 3, 8, 3, 0},
        {"capacity 0 asks for the size, NUL included", -1, 0, 4, 0},
        {"a buffer one short fails", -1, 3, 0, ERROR_INSUFFICIENT_BUFFER},
        {"a count of 0 is invalid", 0, 8, 0, ERROR_INVALID_PARAMETER},
    };
    // One table serves both directions and all four code pages because each ASCII character is one
    // byte and one unit everywhere. "abc" with its NUL therefore needs 4 in bytes and in units,
    // and a capacity of 3 is one short.
    for (UINT codePage : {static_cast<UINT>(CP_ACP), static_cast<UINT>(CP_UTF8), 1252u, 932u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "code page " << codePage << ": " << c.name);
            // Cleared before each call, so that an error found afterwards was set by this call and
            // is not left over from the one before.
            SetLastError(0);
            // A capacity of 0 goes with a null buffer, the form in which callers ask for the size.
            EXPECT_EQ(MultiByteToWideChar(codePage, 0, "abc", c.count, c.capacity ? wide : nullptr, c.capacity),
                      c.expected);
            if (c.expected == 0) {
                EXPECT_EQ(GetLastError(), c.error);
            }
            SetLastError(0);
            EXPECT_EQ(WideCharToMultiByte(codePage, 0, OLESTR("abc"), c.count, c.capacity ? narrow : nullptr,
                                          c.capacity, nullptr, nullptr),
                      c.expected);
            if (c.expected == 0) {
                EXPECT_EQ(GetLastError(), c.error);
            }
        }
    }
}

TEST(Conversion, EveryAsciiCharacterIsItselfInEveryCodePage) {
    std::string bytes;
    Wide wide;
    // Starts at 0, so both strings hold a NUL as their first character. The comparison works only
    // because the helpers pass explicit counts and the strings know their lengths.
    for (int c = 0; c < 0x80; ++c) bytes += static_cast<char>(c), wide += static_cast<WCHAR>(c);
    for (UINT codePage : {static_cast<UINT>(CP_ACP), static_cast<UINT>(CP_UTF8), 1252u, 932u}) {
        SCOPED_TRACE(testing::Message() << "code page " << codePage);
        EXPECT_EQ(toWide(codePage, bytes, MB_ERR_INVALID_CHARS), wide);
        EXPECT_EQ(toBytes(codePage, wide), bytes);
        if (codePage == 1252 || codePage == 932) {  // the platform takes the flag for these alone
            // Starts as TRUE, so the check for FALSE passes only if the conversion really wrote
            // the flag.
            BOOL usedDefault = TRUE;
            EXPECT_EQ(toBytes(codePage, wide, 0, "#", &usedDefault), bytes);
            EXPECT_FALSE(usedDefault);
        }
        // The same text with one character beyond ASCII at its end is converted in full too.
        EXPECT_EQ(toWide(codePage, bytes + "\x80").substr(0, 0x80), wide);
        // Only the first 128 bytes are compared, since the ending depends on the code page: U+00E9
        // is two bytes in UTF-8, the byte E9 in 1252 and a best-fit "e" in 932.
        EXPECT_EQ(toBytes(codePage, wide + static_cast<WCHAR>(0xE9)).substr(0, 0x80), bytes);
    }
}

// Each of the three calls has a single bad argument, so the error can be traced to it: a null
// input with a count of 3, a code page that does not exist, and a flag bit the function does not
// accept. The last has an error code of its own.
TEST(Conversion, NullInputAndUnknownCodePagesAreInvalid) {
    WCHAR wide[4];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, 3, wide, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, wide, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(932, 0x100, "a", 1, wide, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

// Unlike strlen, for which a null pointer is undefined behaviour, these take null as an empty
// string.
TEST(Conversion, StringLengthsOfNullAreZero) {
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenA("abc"), 3);
    EXPECT_EQ(lstrlenW(OLESTR("abcd")), 4);
}

// ---- UTF-8 ----

TEST(Utf8, DecodesAndReplacesInvalidSequencesAsThePlatformDoes) {
    // The number of replacements is the platform's own and follows neither the bytes nor the
    // sequences: E0 80 AF is three bytes and gives two units, F4 90 80 80 is four and gives three,
    // yet the cut-off E2 82 gives one. In the last row U+10FFFF becomes the highest surrogate
    // pair, DBFF DFFF.
    static const struct {
        const char* name;
        const char* bytes;
        std::initializer_list<unsigned> expected;
    } cases[] = {
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0xE9, 0x20AC, 0xD83D, 0xDE00}},
        {"a byte order mark is a character",
         "\xEF\xBB\xBF"
         "a",
         {0xFEFF, 'a'}},
        {"a lone continuation byte", "\x80", {0xFFFD}},
        {"a sequence cut short is one replacement", "\xE2\x82z", {0xFFFD, 'z'}},
        {"a lead byte then a new lead byte", "\xC3\xC3\xA9", {0xFFFD, 0xE9}},
        {"an overlong form", "\xC0\xAF", {0xFFFD, 0xFFFD}},
        {"an overlong three-byte form", "\xE0\x80\xAF", {0xFFFD, 0xFFFD}},
        {"a surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"bytes that never start a character", "\xFE\xFF", {0xFFFD, 0xFFFD}},
        {"the largest code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes become a std::string by way of their terminating NUL, so a row in this table
        // cannot contain a NUL itself.
        EXPECT_EQ(toWide(CP_UTF8, c.bytes), units(c.expected));
    }
}

TEST(Utf8, InvalidInputIsAnErrorWhenAskedFor) {
    WCHAR wide[4];
    SetLastError(0);
    // The valid "a" before the bad byte does not count: the whole call returns 0.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\x80", 2, wide, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // The same flag leaves well-formed input alone: two bytes decode to one unit.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3\xA9", 2, wide, 4), 1);
}

TEST(Utf8, EncodesPairsAndReplacesLoneSurrogates) {
    EXPECT_EQ(toBytes(CP_UTF8, units({0xE9, 0x20AC, 0xD83D, 0xDE00})), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // The "a" separates the high surrogate from the low one, so neither has a partner. Each
    // becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(toBytes(CP_UTF8, units({0xD83D, 'a', 0xDE00})),
              "\xEF\xBF\xBD"
              "a"
              "\xEF\xBF\xBD");
    char narrow[8];
    const Wide lone = units({0xD800});
    SetLastError(0);
    // The count of 1 is explicit, so the lone surrogate is the whole input and the only possible
    // reason for the failure.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone.data(), 1, narrow, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

// ---- 1252 ----

TEST(Cp1252, DecodesTheHighControlsRangeAndItsUndefinedBytes) {
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D are undefined and keep their values.
    EXPECT_EQ(toWide(1252, "\x80\x81\x8D\x8F\x90\x9D\x9F\xA0\xE9\xFF"),
              units({0x20AC, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x178, 0xA0, 0xE9, 0xFF}));
    // Even the strict flag accepts 0x81, because undefined bytes in 1252 map to the control
    // character of the same value.
    WCHAR wide[2];
    EXPECT_EQ(MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, "\x81", 1, wide, 2), 1) << "no byte is invalid";
}

TEST(Cp1252, EncodesWithBestFitUnlessToldNotToAndThenUsesTheDefault) {
    static const struct {
        unsigned unit;
        const char* bestFit;  // without flags
        bool usedDefault;     // without flags
        const char* exact;    // with WC_NO_BEST_FIT_CHARS
    } cases[] = {
        {0x20AC, "\x80", false, "\x80"},                             // in the code page
        {0x0100, "A", false, "?"},                                   // A with macron: best fit drops the mark
        {0x0141, "L", false, "?"},       {0xFF21, "A", false, "?"},  // full-width A
        {0x3000, " ", false, "?"},                                   // ideographic space
        {0x3042, "?", true, "?"},                                    // no fit at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << c.unit);
        // Starts as neither TRUE nor FALSE. In the rows that expect false, the check passes only
        // if the conversion wrote FALSE.
        BOOL used = 7;
        // A best fit does not count as using the default: U+0100 becomes "A" and the flag stays
        // false, while U+3042 has no fit, becomes "?" and sets it.
        EXPECT_EQ(toBytes(1252, units({c.unit}), 0, nullptr, &used), c.bestFit);
        EXPECT_EQ(used != FALSE, c.usedDefault);
        EXPECT_EQ(toBytes(1252, units({c.unit}), WC_NO_BEST_FIT_CHARS), c.exact);
    }
    BOOL used = FALSE;
    // The code page is applied unit by unit, so the surrogate pair for one character costs two
    // defaults: four units in, four bytes out.
    EXPECT_EQ(toBytes(1252, units({'a', 0x3042, 0xD83D, 0xDE00}), 0, "*", &used), "a***")
        << "the caller's default character, once per unit";
    EXPECT_TRUE(used);
}

// ---- 932 ----

TEST(Cp932, LeadBytesAndCodePageInformation) {
    // The rows stand on both sides of each edge of the two lead-byte ranges, 0x81 to 0x9F and 0xE0
    // to 0xFC. The bytes between the ranges are single-byte characters, such as the half-width
    // katakana at 0xB1.
    static const struct {
        BYTE byte;
        BOOL lead;
    } cases[] = {{0x80, FALSE}, {0x81, TRUE}, {0x9F, TRUE},  {0xA0, FALSE}, {0xDF, FALSE},
                 {0xE0, TRUE},  {0xFC, TRUE}, {0xFD, FALSE}, {'a', FALSE}};
    for (const auto& c : cases) {
        // The byte is widened to int because a BYTE would be printed as a character.
        SCOPED_TRACE(testing::Message() << std::hex << "byte " << int{c.byte});
        EXPECT_EQ(IsDBCSLeadByteEx(932, c.byte), c.lead);
        EXPECT_FALSE(IsDBCSLeadByteEx(1252, c.byte));
        EXPECT_FALSE(IsDBCSLeadByteEx(CP_UTF8, c.byte));
    }
    CPINFO info;
    ASSERT_TRUE(GetCPInfo(932, &info));
    EXPECT_EQ(info.MaxCharSize, 2u);
    EXPECT_EQ(info.DefaultChar[0], '?');
    // LeadByte holds pairs of first and last byte, and a pair of zeros ends the list.
    const BYTE ranges[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(info.LeadByte[i], ranges[i]) << i;
    ASSERT_TRUE(GetCPInfo(1252, &info));
    EXPECT_EQ(info.MaxCharSize, 1u);
    // A single-byte code page has no ranges, so its list begins with the terminator.
    EXPECT_EQ(info.LeadByte[0], 0);
}

TEST(Cp932, DecodesPairsHalfWidthKanaAndUndefinedPairs) {
    static const struct {
        const char* name;
        // A std::string rather than a pointer, so that the last row can carry a NUL with its
        // length of 3. That row also shows the exception to the pairing rule: 81 20 is swallowed
        // whole as one U+30FB, but after 81 00 the NUL survives as a character of its own.
        std::string bytes;
        std::initializer_list<unsigned> expected;
    } cases[] = {
        {"hiragana, kanji, half-width katakana", "a\x82\xA0\x88\x9F\xB1", {'a', 0x3042, 0x4E9C, 0xFF71}},
        {"NEC and IBM extensions", "\x87\x40\xED\x40\xFA\x40", {0x2460, 0x7E8A, 0x2170}},
        {"backslash and tilde stay ASCII", "\\~", {'\\', '~'}},
        {"a lead byte at the end", "\x82", {0x30FB}},
        {"a lead byte takes any next byte", "\x81\x20", {0x30FB}},
        {"an undefined pair", "\x85\x40", {0x30FB}},
        {"a lead byte before a NUL", std::string("\x81\0a", 3), {0x30FB, 0, 'a'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toWide(932, c.bytes), units(c.expected));
    }
    WCHAR wide[4];
    SetLastError(0);
    // The pair that decodes to U+30FB in the table above is an error once the strict flag is set.
    EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "\x85\x40", 2, wide, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(Cp932, EncodesPairsCountsBytesAndBestFits) {
    EXPECT_EQ(toBytes(932, units({0x3042, 'a', 0xFF71})),
              "\x82\xA0"
              "a"
              "\xB1");
    char narrow[4];
    const Wide twoKana = units({0x3042, 0x3044});
    EXPECT_EQ(WideCharToMultiByte(932, 0, twoKana.data(), 2, nullptr, 0, nullptr, nullptr), 4) << "sizes are in bytes";
    SetLastError(0);
    // Three bytes would hold the first kana and half of the second. The call fails instead of
    // returning the part that fits.
    EXPECT_EQ(WideCharToMultiByte(932, 0, twoKana.data(), 2, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(toBytes(932, units({0xE9})), "e") << "Latin-1 letters best-fit to ASCII";
    EXPECT_EQ(toBytes(932, units({0xA5})), "\\") << "the yen sign best-fits to 0x5C";
    EXPECT_EQ(toBytes(932, units({0xA5}), WC_NO_BEST_FIT_CHARS), "?");
    BOOL used = FALSE;
    // U+0100 best-fits to "A" in 1252 but has no fit in 932, so the default is used, and here that
    // is a two-byte character.
    EXPECT_EQ(toBytes(932, units({0x0100}), 0, "\x81\x40", &used), "\x81\x40") << "a double-byte default";
    EXPECT_TRUE(used);
}

// ---- the ANSI code page ----

TEST(AnsiCodePage, IsOneThatTheSystemSupports) {
    const UINT acp = GetACP();
    // The three tests below each skip unless the process runs with their code page, so one run
    // covers just one of them. Covering all three takes a run under each.
    EXPECT_TRUE(acp == CP_UTF8 || acp == 1252 || acp == 932) << acp;
    CPINFO info;
    EXPECT_TRUE(GetCPInfo(CP_ACP, &info));
}

TEST(AnsiCodePage, Is1252) {
    if (GetACP() != 1252) GTEST_SKIP() << "runs with ANSI code page 1252";
    EXPECT_EQ(toWide(CP_ACP, "\x80\xE9"), units({0x20AC, 0xE9}));
    EXPECT_EQ(toBytes(CP_ACP, units({0x0100})), "A");
    // 0x81 starts a pair in 932 but is a whole character in 1252, so CP_ACP must follow the
    // process's code page here.
    EXPECT_FALSE(IsDBCSLeadByteEx(CP_ACP, 0x81));
}

TEST(AnsiCodePage, Is932) {
    if (GetACP() != 932) GTEST_SKIP() << "runs with ANSI code page 932";
    EXPECT_EQ(toWide(CP_ACP, "\x82\xA0"), units({0x3042}));
    EXPECT_TRUE(IsDBCSLeadByteEx(CP_ACP, 0x81));
    CPINFO info;
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    EXPECT_EQ(info.MaxCharSize, 2u);
}

TEST(AnsiCodePage, IsUtf8) {
    if (GetACP() != CP_UTF8) GTEST_SKIP() << "runs with ANSI code page 65001";
    EXPECT_EQ(toWide(CP_ACP, "\xC3\xA9"), units({0xE9}));
    // One unit becomes three bytes, so code that sizes ANSI buffers at two bytes per unit is too
    // small under this code page.
    EXPECT_EQ(toBytes(CP_ACP, units({0x3042})), "\xE3\x81\x82");
}

class ConversionFailure : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_STANDIN("conversion failure injection exists only in the stand-in"); }
    // Runs after every test of the fixture, so a failure that was armed but never reached does not
    // carry over into later tests.
    void TearDown() override { test_hooks::reset(); }
};

TEST_F(ConversionFailure, TheArmedConversionFailsWithTheChosenErrorInEitherDirection) {
    WCHAR wide[8];
    char narrow[8];
    // The 2 picks the second conversion from here, and both directions share the count: the
    // decoding call passes, the encoding call fails, and the decoding call after it passes again.
    test_hooks::failConversion(2, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 8), 4);
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, OLESTR("abc"), -1, narrow, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 8), 4) << "the hook fires once";
}

}  // namespace

// The line-end search in a double-byte code page (932): a lead byte and the byte after it are one
// character, so a CR or LF right after a lead byte is never a line end.
#include <gtest/gtest.h>

#include <string>

#include "m3u/multi_byte_code_page.h"
#include "support/load.h"

namespace {

// Checks where text is cut when a CR or LF byte may be the second half of a character. The first
// two tests call cutLineEnd directly, under 932 and then under 1252. The last goes through the
// whole reader and is skipped unless the ANSI code page is 932.
constexpr UINT kShiftJis = 932;

TEST(DoubleByteLineEnd, CrAndLfAfterALeadByteAreNotLineEnds) {
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"a CR after a lead byte is part of its character", "a\x82\rb\n", "a\x82\rb"},
        {"an LF after a lead byte is part of its character", "a\x82\nb\n", "a\x82\nb"},
        {"a piece that ends in lead byte and LF keeps the LF", "a\x82\n", "a\x82\n"},
        {"lead bytes of the upper range count too", "\xE0\r", "\xE0\r"},
        {"a two-byte character before the line end stays whole", "\x82\xA0\r\n", "\x82\xA0"},
        {"a single-byte katakana is not a lead byte", "\xA1\r", "\xA1"},
        {"a lead byte at the very end is passed over", "a\rb\x82", "a"},
    };
    const MultiByteCodePage shiftJis(kShiftJis);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        // The cut is made in place by ending the text early, so the result is read back up to its
        // first NUL.
        shiftJis.cutLineEnd(&text[0], text.size());
        EXPECT_EQ(std::string(text.c_str()), c.expected);
    }
}

TEST(DoubleByteLineEnd, ASingleByteCodePageCutsAtTheBytes) {
    // In 1252 the byte 0x82 is a whole character, so the CR after it counts and the cut falls
    // there, not at the later LF.
    std::string text = "a\x82\rb\n";
    MultiByteCodePage(1252).cutLineEnd(&text[0], text.size());
    EXPECT_EQ(std::string(text.c_str()), "a\x82");
}

TEST(DoubleByteLineEnd, TheReaderSearchesByTheCodePageOfTheModule) {
    if (GetACP() != kShiftJis) GTEST_SKIP() << "runs where the ANSI code page is 932";
    // Pieces are split at the LF byte whatever precedes it; only the later cut honours lead bytes.
    // So the second case gives two entries, the first still holding its LF.
    const struct {
        const char* name;
        std::string bytes;
        host::Entries expected;
    } cases[] = {
        {"a CR after a lead byte", "a\x82\rb\n", {{0, ansiText("a\x82\rb")}}},
        {"an LF after a lead byte ends the piece but is kept", "a\x82\nb\n", {{0, ansiText("a\x82\n")}, {1, "b"}}},
        {"a two-byte character before CR LF", "\x82\xA0\r\n", {{0, ansiText("\x82\xA0")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = loadM3U(c.bytes);
        EXPECT_EQ(out.entries, c.expected);
        EXPECT_EQ(out.imbalance, "");
    }
}

}  // namespace

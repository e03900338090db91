// The profile reader: files marked as UTF-16 or UTF-8 by a byte-order mark at the start, read and
// their text converted to the ANSI code page; and text across the pieces a file is read in.
#include "profile_test.h"

namespace profile_test {
namespace {

using namespace std::string_literals;

TEST_F(ProfileFiles, MarkedEncodings) {
    static const struct {
        const char* what;
        std::string bytes;
        const char* key;
        std::string expected;
        const char* wineDiffers = nullptr;  // where Wine's reader is known not to answer as Windows does: why
    } cases[] = {
        {"little-endian", utf16(u"[s]\r\nk=caf\u00E9 \u3042\r\n", false), "k", ansi(u"caf\u00E9 \u3042")},
        {"big-endian", utf16(u"[S]\nk='quoted'\n", true), "k", "quoted"},
        {"CR line ends", utf16(u"[s]\rk=1\rj=2\r", false), "j", "2"},
        {"an odd last byte is a unit of its own", utf16(u"[s]\nk=ab", false) + 'c', "k", "abc",
         "Wine's answer for a lone last byte varies from run to run (\"abc\", \"ab?\"), so it is not compared"},
        {"without a byte-order mark it is no UTF-16", utf16(u"[s]\nk=x\n", false, false), "k", "d"},
        {"a byte-order mark alone", utf16(u"", false), "k", "d"},
        {"UTF-8: the mark is skipped", std::string(kUtf8Mark) + "[s]\nk=1\n", "k", "1"},
        {"UTF-8: before the first header", std::string(kUtf8Mark) + "k=1\n[s]\nk=2\n", "k", "2"},
        {"UTF-8: text converted", std::string(kUtf8Mark) + "[s]\nk=caf\xC3\xA9 \xE3\x81\x82\n", "k",
         ansi(u"caf\u00E9 \u3042")},
        {"UTF-8: a character cut short", std::string(kUtf8Mark) + "[s]\nk=a\xE9z\n", "k", ansi(u"a\uFFFDz")},
        {"UTF-8: a character cut short by the end", std::string(kUtf8Mark) + "[s]\nk=a\xC3", "k", ansi(u"a\uFFFD")},
        {"a NUL ends a value before its quotes go", utf16(u"[s]\nk=\"q\0\"\n"s, false), "k", "\"q"},
        {"a name is compared up to its NUL", utf16(u"[s]\nk\0\u3042=a\n"s, false), "k", "a"},
        {"UTF-8: a NUL ends a value before its quotes go", std::string(kUtf8Mark) + "[s]\nk=\"\0a\"\n"s, "k", "\""},
        {"UTF-8: a name is compared up to its NUL", std::string(kUtf8Mark) + "[s]\nk\0\xC3\xA9=a\n"s, "k", "a"},
        {"UTF-8: Ctrl-Z trimmed", std::string(kUtf8Mark) + "[s]\nk=x\x1A\n", "k", "x"},
        {"only a whole mark at the start is one", std::string(kUtf8Mark.substr(0, 2)) + "[s]\nk=1\n", "k", "d"},
        {"a mark after the start is text", "\n" + std::string(kUtf8Mark) + "[s]\nk=1\n", "k", "d"},
        {"two marks: the second is text", std::string(kUtf8Mark) + std::string(kUtf8Mark) + "[s]\nk=1\n", "k", "d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = writeCase(c.bytes);
        for (const Reader& reader : readers()) {
            SCOPED_TRACE(reader.name);
            if (!isOurs(reader) && c.wineDiffers) continue;
            EXPECT_EQ(readString(reader, "s", c.key, "d", kCap, file).text, c.expected);
        }
    }
}

// A file is read in pieces of 64 KiB: a header, a line, a character (of UTF-16 or UTF-8) or the
// NUL that ends a value, across two pieces, reads as it would in one. Each case moves its text across the first piece's end.
TEST_F(ProfileFiles, TextAcrossThePiecesOfAFile) {
    constexpr std::size_t kPiece = 64 * 1024;
    for (std::size_t at = kPiece - 8; at <= kPiece + 2; ++at) {
        SCOPED_TRACE(at);
        // "[playlist]" begins at byte `at`
        const std::string bytes = ";" + std::string(at - 2, 'x') + "\n[playlist]\r\nFile1=value\r\n";
        // the surrogate pair begins at code unit `at / 2`, the byte-order mark being the first
        const std::u16string units = u";" + std::u16string(at / 2 - 10, u'x') + u"\n[s]\nk=a\U0001F600b\n";
        // the three bytes of a UTF-8 character begin at byte `at`
        const std::string utf8 = std::string(kUtf8Mark) + ";" + std::string(at - 11, 'x') + "\n[s]\nk=\xE3\x81\x82\n";
        // a NUL after the blanks that end a value falls at byte `at`: the blanks stay
        const std::string nul = ";" + std::string(at - 12, 'x') + "\n[s]\nk=ab  " + std::string(1, '\0') + "x\n";
        const std::string narrow = writeCase(bytes);
        const std::string wide = writeCase(utf16(units, false));
        const std::string marked = writeCase(utf8);
        const std::string blanksThenNul = writeCase(nul);
        for (const Reader& reader : readers()) {
            SCOPED_TRACE(reader.name);
            EXPECT_EQ(readString(reader, "playlist", "File1", "d", kCap, narrow).text, "value");
            EXPECT_EQ(readString(reader, "s", "k", "d", kCap, wide).text, ansi(u"a\U0001F600b"));
            EXPECT_EQ(readString(reader, "s", "k", "d", kCap, marked).text, ansi(u"\u3042"));
            EXPECT_EQ(readString(reader, "s", "k", "d", kCap, blanksThenNul).text, "ab  ");
        }
    }
}

// A character of two UTF-16 units, or of four UTF-8 bytes, inside one long line, placed across each
// place where the reading cuts the text (a segment of 16 KiB of UTF-16, a part of a value being
// converted, a piece the file is read in): it arrives whole.
TEST_F(ProfileFiles, LongCharactersAcrossTheCutsArriveWhole) {
    constexpr std::size_t kHead = 17;  // "[playlist]\nFile1=", after the mark
    const std::u16string character = u"\U0001F600";
    struct Place {
        const char* what;
        bool wide;
        std::size_t before;  // units (UTF-16) or bytes (UTF-8) of the line before the character
    };
    std::vector<Place> places;
    for (std::size_t shift = 0; shift < 4; ++shift) {
        places.push_back({"UTF-16, the end of a segment", true, 8192 - kHead - 2 + shift});
        places.push_back({"UTF-16, the end of a part of the value", true, 2048 - 2 + shift});
        places.push_back({"UTF-8, the end of a part of the value", false, 4096 - 3 + shift});
        places.push_back({"UTF-8, the end of a piece of the file", false, 65536 - 3 - kHead - 3 + shift});
    }
    for (const Place& place : places) {
        SCOPED_TRACE(testing::Message() << place.what << ", " << place.before);
        const std::u16string value = std::u16string(place.before, u'x') + character + u"yz";
        const std::u16string text = u"[playlist]\nFile1=" + value + u"\n";
        const std::string file = writeCase(place.wide ? utf16(text, false) : std::string(kUtf8Mark) + utf8(text));
        for (const Reader& reader : readers()) {
            SCOPED_TRACE(reader.name);
            EXPECT_EQ(readString(reader, "playlist", "File1", "d", 70000, file).text, ansi(value));
        }
    }
}

}  // namespace
}  // namespace profile_test

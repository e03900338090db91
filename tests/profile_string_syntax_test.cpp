// The profile reader: its syntax, read through GetPrivateProfileStringA (names, quotes, comments,
// the buffer's capacity), and names in a double-byte code page.
#include "profile_test.h"

namespace profile_test {
namespace {

// Writes small INI texts to a file, asks every reader from readers() for one key, and compares the
// text that comes back with a fixed expectation. StringCase rows feed the first test, which also
// checks the returned length and allows for rows where Wine answers differently. The other two
// tests build their own input: one generates lines of growing length for each kind of line end,
// the other uses names with lead and trail bytes and is skipped where the code page has none. Each
// file is written once and then read by all readers, so they are judged on the same bytes.
struct StringCase {
    const char* what;
    // A view rather than a C string, so that a row can hold NUL bytes. Such rows need the sv
    // suffix: a plain literal would be measured only up to its first NUL.
    std::string_view file;
    const char* section;
    const char* key;
    // May be null; one row passes nullptr and expects an empty text.
    const char* defaultValue;
    // Counts the terminating NUL: with 6, the value abcdef comes back as abcde, and with 1 only
    // the empty text fits.
    DWORD capacity;
    std::string_view expected;          // the text; the result is its length
    // Null in rows where all readers must agree. A non-null text both switches the expectation and
    // is printed when the check fails.
    const char* wineDiffers = nullptr;  // where Wine's reader is known to differ: why, and what it gives
    // Looked at only when wineDiffers is set, so leaving it empty there means that Wine is
    // expected to give an empty text.
    std::string_view wineGives = {};
};

// Together the rows fix the order in which a value is prepared: trim blanks at both ends, cut at
// the first NUL, remove a matching outer pair of quotes, cut to the buffer. So "ab \0cd" keeps the
// blank before its NUL, and "abcdef" in quotes with capacity 4 gives abc; cutting first would
// leave an unpaired quote, which stays. Defaults follow another rule: only trailing spaces go, and
// never the first character. Some literals are split after \x1A because a following a or b would
// be read as part of the hex escape.
static constexpr StringCase stringCases[] = {
    // names
    {"names ignore case and blanks", "[ Playlist ]\n  FILE1  =  a b  \n", "playlist", "file1", "", kCap, "a b"},
    {"blanks around the names asked for", "[playlist]\nFile1=x\n", " playlist ", "File1\t", "", kCap, "x"},
    {"tabs, vertical tabs, form feeds are blanks", "\t[s]\t\n\v\fk\t=\f x\v\t\n", "s", "k", "d", kCap, "x"},
    {"a blank inside a name is kept", "[s]\nFile 1=x\n", "s", "File 1", "d", kCap, "x"},
    {"a no-break space is no blank", "[s]\n\xA0k=x\n", "s", "k", "d", kCap, "d"},
    {"text after the header's ']' is ignored", "[s] junk ;c\nk=x\n", "s", "k", "d", kCap, "x"},
    {"the last ']' closes the header", "[a]b]\nk=x\n", "a]b", "k", "d", kCap, "x"},
    {"'[' without ']' opens no section", "[t\nk=x\n", "t", "k", "d", kCap, "d"},
    {"'[' without ']' may start a key", "[s]\n[k=x\n", "s", "[k", "d", kCap, "x"},
    {"keys before any header have the unnamed section", "k=x\n[s]\n", "", "k", "d", kCap, "x"},
    {"a value may hold '='", "[s]\nk=a=b\n", "s", "k", "d", kCap, "a=b"},
    // quotes
    {"double quotes go", "[s]\nk=\"abc\"\n", "s", "k", "", kCap, "abc"},
    {"single quotes go", "[s]\nk='abc'\n", "s", "k", "", kCap, "abc"},
    {"quotes of two kinds stay", "[s]\nk=\"abc'\n", "s", "k", "", kCap, "\"abc'"},
    {"an opening quote alone stays", "[s]\nk=\"abc\n", "s", "k", "", kCap, "\"abc"},
    {"a closing quote alone stays", "[s]\nk=abc\"\n", "s", "k", "", kCap, "abc\""},
    {"a lone quote stays", "[s]\nk=\"\n", "s", "k", "", kCap, "\""},
    {"two quotes give an empty value", "[s]\nk=\"\"\n", "s", "k", "d", kCap, ""},
    {"blanks inside quotes are kept", "[s]\nk=\" a \"\n", "s", "k", "", kCap, " a "},
    {"only the outer pair goes", "[s]\nk=\"a\"b\"\n", "s", "k", "", kCap, "a\"b"},
    {"quotes after the blanks are trimmed", "[s]\nk=  'a'  \n", "s", "k", "", kCap, "a"},
    {"a quote inside is no end", "[s]\nk=\"a\" x\n", "s", "k", "", kCap, "\"a\" x"},
    // comments
    {"a line beginning with ';' is a comment", "[s]\n;k=1\nk=2\n", "s", "k", "", kCap, "2"},
    {"blanks before ';' still make a comment", "[s]\n  ;k=1\nk=2\n", "s", "k", "", kCap, "2"},
    {"a later ';' belongs to the value", "[s]\nk=1 ;c\n", "s", "k", "", kCap, "1 ;c"},
    {"'#' is no comment", "[s]\n#k=1\n", "s", "#k", "", kCap, "1"},
    {"a commented header opens no section", ";[s]\nk=1\n[s]\nk=2\n", "s", "k", "", kCap, "2"},
    // lines without a value
    {"a line without '=' is no key", "[s]\nk\nk=2\n", "s", "k", "d", kCap, "2",
     "Wine takes a line without '=' for a key of no value, which hides later keys of its name", "d"},
    {"a key with nothing after '=' is empty, not missing", "[s]\nk=\n", "s", "k", "d", kCap, ""},
    {"a key with only blanks after '=' is empty", "[s]\nk=   \n", "s", "k", "d", kCap, ""},
    // the first one wins
    {"the first of two keys", "[s]\nk=1\nk=2\n", "s", "k", "", kCap, "1"},
    {"the first of two keys differing in case", "[s]\nk=1\nK=2\n", "s", "k", "", kCap, "1"},
    {"the first of two sections", "[s]\nk=1\n[S]\nk=2\n", "s", "k", "", kCap, "1"},
    {"a repeated section adds no keys", "[s]\na=1\n[t]\n[s]\nb=2\n", "s", "b", "d", kCap, "d"},
    {"a key of another section is not found", "[s]\n[t]\nk=1\n", "s", "k", "d", kCap, "d"},
    // line ends
    {"CR-LF line ends", "[s]\r\nk=1\r\nj=2\r\n", "s", "j", "", kCap, "2"},
    {"CR line ends", "[s]\rk=1\rj=2\r", "s", "j", "", kCap, "2"},
    {"LF-CR line ends", "[s]\n\rk=1\n\rj=2", "s", "j", "", kCap, "2"},
    {"no line end after the last line", "[s]\nk=1", "s", "k", "", kCap, "1"},
    {"CR before CR-LF", "[s]\nk=a\r\r\nj=2", "s", "k", "", kCap, "a"},
    // bytes
    {"a NUL byte ends the value", "[s]\nk=ab\0cd\nj=2\n"sv, "s", "k", "", kCap, "ab"},
    {"a NUL byte ends only its line", "[s]\nk=ab\0cd\nj=2\n"sv, "s", "j", "", kCap, "2"},
    {"a NUL ends the value before its quotes go", "[s]\nk=\"\0a\"\n"sv, "s", "k", "d", kCap, "\""},
    {"a NUL inside quotes leaves the first", "[s]\nk=\"q\0\"\n"sv, "s", "k", "d", kCap, "\"q"},
    {"blanks before a NUL are kept", "[s]\nk=ab \0cd\n"sv, "s", "k", "d", kCap, "ab "},
    {"blanks after a NUL change nothing", "[s]\nk=ab\0  \n"sv, "s", "k", "d", kCap, "ab"},
    {"a NUL first gives an empty value", "[s]\nk=\0ab\n"sv, "s", "k", "d", kCap, ""},
    {"a name is compared up to its NUL", "[s]\nk\0junk=a\n"sv, "s", "k", "d", kCap, "a"},
    {"a name cut by a NUL keeps the blanks before it", "[s]\nk \0 x=a\n"sv, "s", "k", "d", kCap, "d"},
    // Ctrl-Z: a blank where blanks are trimmed, text elsewhere
    {"Ctrl-Z inside a value is text",
     "[s]\nk=a\x1A"
     "b\n",
     "s", "k", "", kCap,
     "a\x1A"
     "b"},
    {"Ctrl-Z around a value is trimmed",
     "[s]\nk=\x1A"
     "ab \x1A\x1A\n",
     "s", "k", "", kCap, "ab"},
    {"Ctrl-Z around a name is trimmed",
     "[s]\n\x1A"
     "k\x1A=ab\n",
     "s", "k", "", kCap, "ab"},
    {"Ctrl-Z around a section name is trimmed", "\x1A[\x1As\x1A]\nk=ab\n", "s", "k", "", kCap, "ab"},
    {"Ctrl-Z before ';' still makes a comment", "[s]\n\x1A;k=1\nk=2\n", "s", "k", "", kCap, "2"},
    {"Ctrl-Z after the quotes is trimmed", "[s]\nk=\"ab\"\x1A\n", "s", "k", "", kCap, "ab"},
    {"Ctrl-Z inside the quotes is kept", "[s]\nk=\"ab\x1A\"\n", "s", "k", "", kCap, "ab\x1A"},
    {"Ctrl-Z ending the file", "[s]\nk=ab\x1A", "s", "k", "", kCap, "ab"},
    {"other control characters are text", "[s]\nk=ab\x1B\n", "s", "k", "", kCap, "ab\x1B"},
    // two bytes that are text in each code page the tests run with (1252, 932, 65001 natively)
    {"text in the ANSI code page passes unchanged", "[s]\nk=\x82\xA0\n", "s", "k", "", kCap, "\x82\xA0"},
    // the default
    {"a missing key gives the default", "[s]\nk=1\n", "s", "j", "dd", kCap, "dd"},
    {"a missing section gives the default", "[s]\nk=1\n", "t", "k", "dd", kCap, "dd"},
    {"an empty file gives the default", "", "s", "k", "dd", kCap, "dd"},
    {"the default loses trailing spaces", "", "s", "k", "  d e  ", kCap, "  d e"},
    {"the default loses no trailing tab", "", "s", "k", "a \t ", kCap, "a \t"},
    {"the default keeps its first character", "", "s", "k", "   ", kCap, " "},
    {"the default loses its quotes", "", "s", "k", "\"d\"  ", kCap, "d"},
    {"a default of two quotes is empty", "", "s", "k", "\"\"", kCap, ""},
    {"a null default is empty", "", "s", "k", nullptr, kCap, ""},
    // cut to the buffer
    {"a value one byte too long is cut", "[s]\nk=abcdef\n", "s", "k", "", 6, "abcde"},
    {"a value that just fits", "[s]\nk=abcdef\n", "s", "k", "", 7, "abcdef"},
    {"a buffer of one byte holds the NUL", "[s]\nk=abcdef\n", "s", "k", "", 1, ""},
    {"quotes go before the value is cut", "[s]\nk=\"abcdef\"\n", "s", "k", "", 4, "abc"},
    {"a long default is cut", "", "s", "k", "abcdefgh", 4, "abc"},
};

TEST_F(ProfileFiles, StringSyntax) {
    for (const StringCase& c : stringCases) {
        SCOPED_TRACE(c.what);
        const std::string file = writeCase(c.file);
        for (const Reader& reader : readers()) {
            // Nested inside the row's trace, so a failure names both the row and the reader; the
            // line number alone would be the same for all of them.
            SCOPED_TRACE(reader.name);
            // Our own reader is held to the main expectation even in rows where Wine differs.
            const bool wine = !isOurs(reader) && c.wineDiffers;
            const std::string_view expected = wine ? c.wineGives : c.expected;
            const StringAnswer answer = readString(reader, c.section, c.key, c.defaultValue, c.capacity, file);
            EXPECT_EQ(answer.text, expected) << (wine ? c.wineDiffers : "");
            // Checked apart from the text, because a cut value must report what was stored, not
            // its full length: abcdef with capacity 6 must return 5.
            EXPECT_EQ(answer.result, expected.size());
        }
    }
}

// Lines of every length up to past two machine words, each kind of line end after them: every
// line ends where it ends, wherever that falls in the word the reading looks at.
TEST_F(ProfileFiles, LineEndsAtEveryPlace) {
    // With LF, the line ends lie at offsets 3, 7, 12, 18, 25 and so on. Up to this length they
    // fall on every remainder modulo 8, so each position within an eight-byte word occurs.
    constexpr std::size_t kLongest = 19;
    for (const char* end : {"\n", "\r", "\r\n"}) {
        // Spelled out because the raw characters would not show in a message. For a lone CR,
        // end[1] is the literal's terminating NUL, which tells it from CR LF.
        SCOPED_TRACE(testing::Message() << "line end " << (end[0] == '\n' ? "LF" : end[1] ? "CR LF" : "CR"));
        // The header gets the same line end as the keys, so each file holds one kind only.
        std::string text = std::string("[s]") + end;
        for (std::size_t length = 0; length <= kLongest; ++length)
            text += "k" + std::to_string(length) + "=" + std::string(length, 'v') + end;
        const std::string file = writeCase(text);
        for (const Reader& reader : readers()) {
            SCOPED_TRACE(reader.name);
            for (std::size_t length = 0; length <= kLongest; ++length) {
                // Each length has its own key, so a line end that is missed shows up as a default
                // or as an overlong value. Length 0 must give an empty text, not "d", since its
                // key is present.
                const std::string key = "k" + std::to_string(length);
                EXPECT_EQ(readString(reader, "s", key.c_str(), "d", kCap, file).text, std::string(length, 'v')) << key;
            }
        }
    }
}

// Names in a double-byte code page: a trail byte that looks like an ASCII capital is part of its
// character, not a letter to fold. Seen only where the ANSI code page has lead bytes (the variant
// that runs with code page 932).
TEST_F(ProfileFiles, DoubleByteNames) {
    // A lead byte in code page 932; the rows below build their double-byte characters with it.
    constexpr BYTE kLead = 0x83;
    // Asked at run time, since the ANSI code page depends on where the test runs. The skip leaves
    // the test here, before any file is written.
    if (!IsDBCSLeadByteEx(CP_ACP, kLead)) GTEST_SKIP() << "the ANSI code page has no lead bytes";
    // The bytes 0x41 and 0x61 are A and a in ASCII, so folding byte by byte would make the first
    // row's names equal and give x instead of d. In the last row the second 0x83 is a trail byte;
    // taking it for a lead byte would swallow the Z, which would then not fold to z.
    static constexpr struct {
        const char* what;
        std::string_view file;
        const char* section;
        const char* key;
        // The default passed below is "d", so an expected "d" means that the names must not match.
        std::string_view expected;
    } cases[] = {
        {"characters differing in a letter-like trail byte differ", "[\x83\x41]\nk=x\n", "\x83\x61", "k", "d"},
        {"a double-byte name matches itself", "[s]\n\x83\x41=x\n", "s", "\x83\x41", "x"},
        {"a letter after a double-byte character still folds", "[\x83\x41Z]\nk=x\n", "\x83\x41z", "k", "x"},
        {"a letter after two lead-byte values still folds", "[\x83\x83Z]\nk=x\n", "\x83\x83z", "k", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = writeCase(c.file);
        // No row here makes an exception for Wine: every reader must give the same answer.
        for (const Reader& reader : readers()) {
            SCOPED_TRACE(reader.name);
            EXPECT_EQ(readString(reader, c.section, c.key, "d", kCap, file).text, c.expected);
        }
    }
}

}  // namespace
}  // namespace profile_test

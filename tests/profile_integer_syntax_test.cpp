// The profile reader: integers, read through GetPrivateProfileIntA from "[s]" "k".
#include "profile_test.h"

namespace profile_test {
namespace {

// Checks how the text of a value becomes a 32-bit integer. Each row of the table gives a whole
// file, a default and the expected result; the test writes the file, reads "k" of "[s]" through
// every reader and compares. A row may carry a different answer for readers other than ours, with
// the reason, which is printed if the comparison fails.
struct IntCase {
    const char* what;
    std::string_view file;
    // Signed, while the result is unsigned: a default of -5 comes back as 4294967291, which is
    // 2^32 - 5.
    INT defaultValue;
    UINT expected;
    const char* wineDiffers = nullptr;  // where Wine's reader is known to differ: why, and what it gives
    // Used only when wineDiffers is set; otherwise every reader must give the expected value.
    UINT wineGives = 0;
};

// An empty or missing value gives the default, but a value that has text and no leading digits
// gives 0. Overflow keeps the low 32 bits: 99999999999 - 23 * 4294967296 = 1215752191. Rows that
// expect kDefault convert it to UINT inside braces, which compiles only while that constant is not
// negative.
static constexpr IntCase intCases[] = {
    {"decimal", "[s]\nk=42\n", kDefault, 42},
    {"leading digits only", "[s]\nk=42A\n", kDefault, 42},
    {"no digit gives 0, not the default", "[s]\nk=B\n", kDefault, 0},
    {"a plus sign", "[s]\nk=+1\n", kDefault, 1},
    {"a minus sign wraps", "[s]\nk=-1\n", kDefault, 4294967295u},
    {"a large value wraps modulo 2^32", "[s]\nk=4294967297\n", kDefault, 1},
    {"a larger value wraps modulo 2^32", "[s]\nk=99999999999\n", kDefault, 1215752191u},
    {"a large negative value wraps", "[s]\nk=-4294967295\n", kDefault, 1},
    {"two signs give 0", "[s]\nk=--1\n", kDefault, 0},
    {"a blank after the sign gives 0", "[s]\nk=- 1\n", kDefault, 0},
    {"a leading zero is no octal", "[s]\nk=010\n", kDefault, 10},
    {"0x reads hexadecimal", "[s]\nk=0x10\n", kDefault, 16},
    {"hexadecimal digits", "[s]\nk=0xAf\n", kDefault, 175},
    {"0X is no prefix", "[s]\nk=0X1f\n", kDefault, 0},
    {"a sign before 0x", "[s]\nk=-0x10\n", kDefault, 4294967280u},
    {"0o reads octal", "[s]\nk=0o17\n", kDefault, 15},
    {"0o stops at 8", "[s]\nk=0o8\n", kDefault, 0},
    {"0b reads binary", "[s]\nk=0b101\n", kDefault, 5},
    {"a prefix without digits", "[s]\nk=0x\n", kDefault, 0},
    {"a prefix after a digit", "[s]\nk=00x5\n", kDefault, 0},
    {"blanks around", "[s]\nk= 7 \n", 9, 7},
    {"a blank ends the digits", "[s]\nk=4 2\n", kDefault, 4},
    {"a comment is no end of the value", "[s]\nk=12;c\n", kDefault, 12},
    {"no exponent", "[s]\nk=1e3\n", kDefault, 1},
    {"quotes go", "[s]\nk=\"42\"\n", kDefault, 42},
    {"blanks inside quotes are skipped", "[s]\nk=\"\t 42\"\n", kDefault, 42},
    {"control characters before the digits are skipped", "[s]\nk=\"\x01 5\"\n", kDefault, 5},
    {"leading zeros, however many", "[s]\nk=000000000000000000000000000000042\n", kDefault, 42,
     "Wine reads the first 29 characters only", 0},
    {"an empty value gives the default", "[s]\nk=\n", kDefault, kDefault},
    {"only blanks give the default", "[s]\nk=   \n", kDefault, kDefault},
    {"two quotes give the default", "[s]\nk=\"\"\n", kDefault, kDefault},
    {"a line without '=' gives the default", "[s]\nk\n", kDefault, kDefault},
    {"a missing key gives the default", "[s]\nj=1\n", kDefault, kDefault},
    {"a missing section gives the default", "[t]\nk=1\n", kDefault, kDefault},
    {"a negative default comes back unsigned", "[s]\n", -5, 4294967291u},
};

TEST_F(ProfileFiles, IntegerSyntax) {
    for (const IntCase& c : intCases) {
        SCOPED_TRACE(c.what);
        const std::string file = writeCase(c.file);
        for (const Reader& reader : readers()) {
            SCOPED_TRACE(reader.name);
            // Both conditions are needed: our reader is held to the expected value even in a row
            // that excuses the others.
            const bool wine = !isOurs(reader) && c.wineDiffers;
            EXPECT_EQ(reader.readInt("s", "k", c.defaultValue, file.c_str()), wine ? c.wineGives : c.expected)
                << (wine ? c.wineDiffers : "");
        }
    }
}

}  // namespace
}  // namespace profile_test

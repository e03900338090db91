// The ANSI code page a test program sees is the one its ctest entry asks for: by default the
// target's own (Wine under LC_ALL=C.UTF-8: 1252; the stand-in: 65001), and 932 in a variant
// made with readers_add_test_variant(... ACP 932). READERS_EXPECTED_ACP names the expected one.
#include "platform/win.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

UINT ExpectedAnsiCodePage() {
    const char* expected = std::getenv("READERS_EXPECTED_ACP");
    return expected ? static_cast<UINT>(std::stoul(expected)) : 0;
}

TEST(CodePageSetting, AnsiCodePageIsTheOneTheTestEntryAsksFor) {
    ASSERT_NE(ExpectedAnsiCodePage(), 0u) << "READERS_EXPECTED_ACP is not set";
    EXPECT_EQ(GetACP(), ExpectedAnsiCodePage());
}

TEST(CodePageSetting, AnsiTextIsReadInThatCodePage) {
    // U+65E5 is 0x93 0xFA in code page 932 and 0xE6 0x97 0xA5 in UTF-8; 1252 has no such
    // character, so there the check is that 0xE9 reads as U+00E9.
    struct Case {
        UINT codePage;
        const char* ansi;
        WCHAR wide;
    };
    static constexpr Case cases[] = {
        {932, "\x93\xfa", 0x65E5},
        {65001, "\xe6\x97\xa5", 0x65E5},
        {1252, "\xe9", 0x00E9},
    };
    for (const Case& c : cases) {
        if (c.codePage != GetACP()) continue;
        WCHAR wide[4] = {};
        const int written = MultiByteToWideChar(CP_ACP, 0, c.ansi, -1, wide, 4);
        EXPECT_EQ(written, 2) << "code page " << c.codePage;
        EXPECT_EQ(wide[0], c.wide) << "code page " << c.codePage;
        EXPECT_EQ(wide[1], 0) << "code page " << c.codePage;
    }
}

}  // namespace

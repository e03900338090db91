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

#ifdef _WIN32
// Win32 only: Wine stores a file under its Unix name, converted with the character set of the
// locale it runs in, so a locale missing on the machine makes non-ASCII names unusable. Natively
// file names never pass through the stand-in, so there is nothing to observe there.
TEST(CodePageSetting, NonAsciiFileNamesCanBeCreated) {
    WCHAR directory[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, directory), 0u);
    const std::wstring name = std::wstring(directory) + L"readers-\u65e5\u672c-\u00e9.txt";
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE)
        << "last error " << GetLastError() << ": is the locale of LC_ALL generated on this machine?";
    CloseHandle(file);
    EXPECT_TRUE(DeleteFileW(name.c_str()));
}
#endif

}  // namespace

// The shared string holder: what it copies, how it converts, how it compares, and what it
// raises when memory or a conversion fails.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/com_error.h"
#include "platform/test_hooks.h"
#include "platform/text.h"
#include "storage/shared_string.h"
#include "support/standin_only.h"

namespace {

using OleString = std::basic_string<OLECHAR>;

// The length is read from the BSTR itself rather than found by a terminator, so a NUL kept inside
// the string shows up as a difference.
OleString textOf(BSTR s) { return OleString(s, SysStringLen(s)); }

// Takes a plain function pointer, so only lambdas without captures fit. S_OK means that nothing
// was raised; an exception other than ComError passes through and fails the test.
HRESULT raisedBy(void (*operation)()) {
    try {
        operation();
    } catch (const ComError& e) {
        return e.hr();
    }
    return S_OK;
}

// The source BSTR says it has 5 units, yet the holder must stop at the NUL and keep 2. The source
// is freed before the checks, so the holder needs a copy of its own.
TEST(SharedString, CopiesFromWideTextUpToTheFirstNul) {
    BSTR withNul = SysAllocStringLen(OLESTR("ab\0cd"), 5);
    SharedString s = SharedString::fromWide(withNul);
    SysFreeString(withNul);
    EXPECT_EQ(textOf(s.bstr()), OLESTR("ab"));
    EXPECT_EQ(SysStringLen(s.bstr()), 2u);
}

// A null string still gets a holder, which sets it apart from a default-made SharedString; the
// comparison test below orders the two differently.
TEST(SharedString, NullTextGivesAHolderOfANullString) {
    SharedString s = SharedString::fromWide(nullptr);
    EXPECT_TRUE(s.hasHolder());
    EXPECT_EQ(s.bstr(), nullptr);
    EXPECT_EQ(s.narrow(), nullptr);  // names no file
}

TEST(SharedString, EmptyNarrowTextGivesAStringOfLengthZeroNeverANullOne) {
    SharedString s = SharedString::fromNarrow("");
    // The pointer is checked first because SysStringLen gives 0 for a null BSTR as well, so the
    // length alone could not tell the two apart.
    ASSERT_NE(s.bstr(), nullptr);
    EXPECT_EQ(SysStringLen(s.bstr()), 0u);
    EXPECT_STREQ(s.narrow(), "");
}

TEST(SharedString, CopiesShareOneHolderAndItsNarrowForm) {
    SharedString a = SharedString::fromWide(OLESTR("list.m3u"));
    SharedString b = a;
    // Compares pointers, not text: both strings must hand out the very same BSTR.
    EXPECT_EQ(a.bstr(), b.bstr());
    const char* first = a.narrow();
    EXPECT_EQ(b.narrow(), first) << "the narrow form is made once and kept by the holder";
    EXPECT_STREQ(first, "list.m3u");
}

TEST(SharedString, NarrowFormHoldsCharactersLongerThanTwoBytes) {
    // The expected bytes are the UTF-8 form, so they hold only where the process's ANSI code page
    // is UTF-8.
    if (GetACP() != CP_UTF8) GTEST_SKIP() << "needs an ANSI code page whose characters take three bytes";
    SharedString s = SharedString::fromWide(OLESTR("\u65E5\u672C\u8A9E.m3u"));  // 3 units, 9 bytes before ".m3u"
    EXPECT_STREQ(s.narrow(), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.m3u");
}

// The order under test is: no holder, null string, empty string, then text unit by unit. For "ab"
// and "b" the first units decide, though "ab" is longer. Read as a signed 16-bit unit, U+FFFF
// would be -1 and sort before "b".
TEST(SharedString, ComparesAsTheHolderRulesSay) {
    const SharedString none;
    const SharedString null = SharedString::fromWide(nullptr);
    const SharedString empty = SharedString::fromWide(OLESTR(""));
    const SharedString a = SharedString::fromWide(OLESTR("a"));
    const SharedString ab = SharedString::fromWide(OLESTR("ab"));
    const SharedString b = SharedString::fromWide(OLESTR("b"));
    const SharedString high = SharedString::fromWide(OLESTR("\uFFFF"));  // above "b" as an unsigned unit
    const SharedString otherNull = SharedString::fromWide(nullptr);
    const SharedString otherA = SharedString::fromWide(OLESTR("a"));
    // The rows hold references, so the strings they compare are named locals that outlive the
    // table.
    const struct {
        const char* name;
        const SharedString& left;
        const SharedString& right;
        int expected;
    } cases[] = {
        {"no holder equals no holder", none, none, 0},
        {"two null strings are equal", null, otherNull, 0},
        {"the same text in two holders is equal", a, otherA, 0},
        {"no holder before a null string", none, null, -1},
        {"a null string before the empty string", null, empty, -1},
        {"the empty string before any text", empty, a, -1},
        {"a prefix before the longer text", a, ab, -1},
        {"the first differing unit decides before length", ab, b, -1},
        {"units compare unsigned", b, high, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compare(c.left, c.right), c.expected);
        // Swapping the sides must flip the sign exactly, so results are -1, 0 or 1 and not just
        // any negative or positive number.
        EXPECT_EQ(compare(c.right, c.left), -c.expected);
    }
}

TEST(SharedString, OnlyAStringOfLengthZeroEqualsTheEmptyString) {
    EXPECT_FALSE(SharedString().equalsEmptyString());
    EXPECT_FALSE(SharedString::fromWide(nullptr).equalsEmptyString());
    EXPECT_TRUE(SharedString::fromWide(OLESTR("")).equalsEmptyString());
    EXPECT_FALSE(SharedString::fromWide(OLESTR(" ")).equalsEmptyString());
}

// Every block a holder takes is given back when its last string goes, whatever way the strings
// were made, copied, moved, assigned over one another or failed. Counted by the stand-in, so that
// a native run without LeakSanitizer sees a leak too.
TEST(SharedString, EveryBlockTakenIsGivenBackWithTheLastString) {
    SKIP_WITHOUT_STANDIN("the stand-in counts the platform's blocks");
    // Each use is a lambda without captures that makes and drops its strings inside its own body,
    // so nothing of it is alive when the blocks are counted.
    const struct {
        const char* name;
        void (*use)();
    } cases[] = {
        {"made and dropped", [] { SharedString::fromWide(OLESTR("a")); }},
        {"a null string", [] { SharedString::fromWide(nullptr); }},
        {"narrow text", [] { SharedString::fromNarrow("a").narrow(); }},
        {"copies and the narrow form",
         [] {
             // Three strings share one holder, and the narrow form made through the last of them
             // belongs to that holder, so both must go exactly once.
             SharedString a = SharedString::fromWide(OLESTR("a"));
             SharedString b = a;
             SharedString c(b);
             c.narrow();
         }},
        {"assigned over",
         [] {
             SharedString a = SharedString::fromWide(OLESTR("a"));
             SharedString b = SharedString::fromWide(OLESTR("b"));
             b.narrow();
             // Drops the last string of the "b" holder, which by now has a narrow form to give
             // back too.
             b = a;
             SharedString& self = a;
             // Here a and b share a holder. Self-assignment must leave its count as it was: one
             // too many leaks the holder, one too few frees it under b.
             a = self;
             a = SharedString::fromWide(OLESTR("c"));
         }},
        {"moved",
         [] {
             SharedString a = SharedString::fromWide(OLESTR("a"));
             SharedString b(std::move(a));
             SharedString c = SharedString::fromWide(OLESTR("c"));
             // The emptied a and b are still destroyed at the end and must not release the holder
             // a second time, while the holder of "c" has lost its only string.
             c = std::move(b);
         }},
        {"the holder's allocation failed",
         [] {
             // The string is the first allocation and the holder the second, so this failure comes
             // with a string already made that has to be given back.
             test_hooks::failAllocation(2);
             EXPECT_THROW(SharedString::fromWide(OLESTR("a")), ComError);
             test_hooks::reset();
         }},
        {"the narrow form's allocation failed",
         [] {
             SharedString a = SharedString::fromWide(OLESTR("a"));
             // Armed only after the string and its holder exist, so the first allocation counted
             // is the one for the narrow form.
             test_hooks::failAllocation(1);
             EXPECT_THROW(a.narrow(), ComError);
             test_hooks::reset();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is measured against its own starting count, so blocks held elsewhere in the
        // process do not matter.
        const long before = test_hooks::allocatedBlocks();
        c.use();
        EXPECT_EQ(test_hooks::allocatedBlocks(), before);
    }
}

class SharedStringFaults : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_STANDIN("fault injection exists only in the stand-in"); }
    // The hooks serve the whole process, so a fault left armed by one test would otherwise strike
    // in the next.
    void TearDown() override { test_hooks::reset(); }
};

TEST_F(SharedStringFaults, EveryFailedAllocationRaisesOutOfMemory) {
    for (unsigned nth = 1; nth <= 2; ++nth) {  // the string, then the holder
        SCOPED_TRACE(nth);
        test_hooks::failAllocation(nth);
        EXPECT_EQ(raisedBy([] { SharedString::fromWide(OLESTR("x")); }), E_OUTOFMEMORY);
        test_hooks::reset();
    }
    test_hooks::failAllocation(1);
    EXPECT_EQ(raisedBy([] { bstrFromNarrow("x"); }), E_OUTOFMEMORY);
}

// HRESULT_FROM_WIN32 keeps the low 16 bits under 0x80070000, so 0x12345678 gives 0x80075678. It
// turns 0 into S_OK, which would report success, hence E_FAIL for that row.
TEST_F(SharedStringFaults, FailedConversionRaisesTheLastErrorUnderFacilityWin32) {
    const struct {
        DWORD lastError;
        HRESULT expected;
    } cases[] = {
        {ERROR_NO_UNICODE_TRANSLATION, HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)},
        {0x12345678, static_cast<HRESULT>(0x80075678)},  // only the low 16 bits are kept
        {0, E_FAIL},                                     // no error reported is still a failure
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastError);
        test_hooks::failConversion(1, c.lastError);
        EXPECT_EQ(raisedBy([] { SharedString::fromWide(OLESTR("x")).narrow(); }), c.expected);
        // The first fault was spent by narrow(), so it is armed anew for the conversion in the
        // other direction.
        test_hooks::failConversion(1, c.lastError);
        EXPECT_EQ(raisedBy([] { bstrFromNarrow("x"); }), c.expected);
    }
}

TEST_F(SharedStringFaults, NarrowFormThatCannotBeMadeIsTriedAgainNextTime) {
    SharedString s = SharedString::fromWide(OLESTR("x"));
    test_hooks::failAllocation(1);
    EXPECT_THROW(s.narrow(), ComError);
    // No reset comes between the two calls: the fault fires once, and the holder must not remember
    // the failure but make the narrow form from its unchanged wide text.
    EXPECT_STREQ(s.narrow(), "x");
}

}  // namespace

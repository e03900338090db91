// COM strings, the process heap and task memory, as the system relies on them.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/test_hooks.h"
#include "platform/win.h"
#include "support/standin_only.h"

namespace {

// The 4-byte count the platform keeps just before a COM string's text.
DWORD prefixOf(BSTR s) {
    DWORD bytes;
    std::memcpy(&bytes, reinterpret_cast<const BYTE*>(s) - sizeof(DWORD), sizeof bytes);
    return bytes;
}

TEST(Bstr, KeepsItsLengthBeforeTheTextAndEndsWithAZeroUnit) {
    // The array holds six units, the last being the literal's own NUL. The table passes 5, which
    // covers a, b, NUL, c and d; code that looked for the first NUL would stop at 2.
    static const OLECHAR withNul[] = OLESTR("ab\0cd");
    static const struct {
        const char* name;
        const OLECHAR* text;
        UINT length;
    } cases[] = {
        {"plain", OLESTR("abc"), 3},
        {"empty", OLESTR(""), 0},
        {"embedded NUL counts", withNul, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BSTR s = SysAllocStringLen(c.text, c.length);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(SysStringLen(s), c.length);
        EXPECT_EQ(SysStringByteLen(s), c.length * sizeof(OLECHAR));
        EXPECT_EQ(prefixOf(s), c.length * sizeof(OLECHAR));
        EXPECT_EQ(std::memcmp(s, c.text, c.length * sizeof(OLECHAR)), 0);
        EXPECT_EQ(s[c.length], 0) << "a COM string always reads as NUL-terminated";
        SysFreeString(s);
    }
}

TEST(Bstr, SysAllocStringStopsAtTheNul) {
    BSTR s = SysAllocString(OLESTR("track"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 5u);
    SysFreeString(s);
}

TEST(Bstr, ByteLengthStringsMayBeOddAndGetAZeroByteAndAZeroUnit) {
    BSTR s = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringByteLen(s), 3u);
    EXPECT_EQ(SysStringLen(s), 1u) << "the length in units rounds down";
    // Looked at byte by byte because the text ends in the middle of a unit. 3 / 2 rounds down to 1
    // unit, yet the third byte is kept; byte 3 completes its unit, and bytes 4 and 5 form the
    // terminating zero unit.
    const BYTE* bytes = reinterpret_cast<const BYTE*>(s);
    EXPECT_EQ(std::memcmp(bytes, "abc", 3), 0);
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(bytes[4], 0);
    EXPECT_EQ(bytes[5], 0);
    SysFreeString(s);
}

TEST(Bstr, NullInputs) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);  // does nothing

    // Null text with a length is a request for room to be filled in later, not an error, unlike
    // the null given to SysAllocString above.
    BSTR zeroed = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(SysStringLen(zeroed), 3u);
    // The bound includes index 3, the terminator behind the three requested units.
    for (UINT i = 0; i <= 3; ++i) EXPECT_EQ(zeroed[i], 0) << i;
    SysFreeString(zeroed);

    BSTR empty = SysAllocString(OLESTR(""));
    ASSERT_NE(empty, nullptr) << "an empty string is a string, not null";
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
}

// 0x7FFFFFFF units are 0xFFFFFFFE bytes, which would still fit the count. The 4-byte count and the
// 2-byte terminator bring the block to 0x100000004 bytes, past 32 bits, so a size computed in 32
// bits would wrap to 4. The refusal has to come before any copying, as the text has only one
// character.
TEST(Bstr, ALengthTooLargeForTheCountGivesNull) { EXPECT_EQ(SysAllocStringLen(OLESTR("x"), 0x7FFFFFFFu), nullptr); }

TEST(Heap, ZeroMemoryIsZeroed) {
    auto* block = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0) << i;
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
}

TEST(TaskMemory, AllocatesAndFrees) {
    void* block = CoTaskMemAlloc(16);
    ASSERT_NE(block, nullptr);
    // Writes to all 16 bytes, so that a block shorter than requested can show up in the write or
    // the free.
    std::memset(block, 0xAB, 16);
    CoTaskMemFree(block);
    CoTaskMemFree(nullptr);  // does nothing
}

class AllocationFailure : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_STANDIN("allocation-failure injection exists only in the stand-in"); }
    // Takes back a failure that was armed but never fired, which would otherwise hit an allocation
    // of a later test.
    void TearDown() override { test_hooks::reset(); }
};

TEST_F(AllocationFailure, TheArmedAllocationFailsOnceWhicheverRoutineMakesIt) {
    static const struct {
        const char* name;
        // Lambdas without captures convert to this plain function pointer. An entry must make
        // exactly one allocation that counts, since the loop below arms the hook by number.
        bool (*allocates)();  // true when the allocation succeeded; frees what it got
    } routines[] = {
        {"SysAllocString",
         [] {
             BSTR s = SysAllocString(OLESTR("x"));
             SysFreeString(s);
             return s != nullptr;
         }},
        {"SysAllocStringLen",
         [] {
             BSTR s = SysAllocStringLen(nullptr, 4);
             SysFreeString(s);
             return s != nullptr;
         }},
        {"SysAllocStringByteLen",
         [] {
             BSTR s = SysAllocStringByteLen("x", 1);
             SysFreeString(s);
             return s != nullptr;
         }},
        {"HeapAlloc",
         [] {
             void* p = HeapAlloc(GetProcessHeap(), 0, 8);
             HeapFree(GetProcessHeap(), 0, p);
             return p != nullptr;
         }},
        {"CoTaskMemAlloc",
         [] {
             void* p = CoTaskMemAlloc(8);
             CoTaskMemFree(p);
             return p != nullptr;
         }},
    };
    for (const auto& r : routines) {
        SCOPED_TRACE(r.name);
        // The count starts at the next allocation: with 2, the first call succeeds, the second
        // fails and the third succeeds. As the hook has fired by then, the next routine in the
        // table starts from a fresh count.
        test_hooks::failAllocation(2);
        EXPECT_TRUE(r.allocates()) << "the first allocation is not the armed one";
        EXPECT_FALSE(r.allocates()) << "the second is";
        EXPECT_TRUE(r.allocates()) << "the hook disarms after firing";
    }
}

TEST_F(AllocationFailure, StringFromClsidReportsOutOfMemory) {
    test_hooks::failAllocation(1);
    // Starts as a pointer that is not null, so the check below shows that the failing call reset
    // it. A caller may then free the result without looking at the error.
    LPOLESTR text = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(StringFromCLSID(IID_IUnknown, &text), E_OUTOFMEMORY);
    EXPECT_EQ(text, nullptr);
}

}  // namespace

// VARIANT: clearing releases what the value holds; copying takes references of its own.
#include <gtest/gtest.h>

#include "platform/test_hooks.h"
#include "platform/win.h"
#include "support/standin_only.h"

namespace {

// An object that only counts its references.
class Counted : public IUnknown {
public:
    // Only IUnknown is answered. The result is nulled before the id is checked, so a refused
    // caller is left with no stale pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Reaching zero deletes nothing: the objects are locals of the tests, which can therefore
    // still read a count of 0 after the last release.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    ULONG references = 1;
};

VARIANT holding(VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    // VariantInit sets the type, not the value. Zeroing the 64-bit member also nulls the pointers
    // that share its storage, so a VT_UNKNOWN or VT_BSTR made here holds nothing until a test
    // fills it in.
    v.llVal = 0;
    return v;
}

TEST(VariantClear, ReleasesWhatTheValueHoldsAndLeavesItEmpty) {
    Counted object;
    VARIANT unknown = holding(VT_UNKNOWN);
    // Assigned without AddRef: the VARIANT takes over the one reference the object starts with, so
    // clearing it brings the count from 1 to 0.
    unknown.punkVal = &object;
    EXPECT_EQ(VariantClear(&unknown), S_OK);
    EXPECT_EQ(object.references, 0u) << "clearing gives up the reference the VARIANT held";
    EXPECT_EQ(unknown.vt, VT_EMPTY);

    VARIANT text = holding(VT_BSTR);
    text.bstrVal = SysAllocString(OLESTR("freed by the clear"));  // a leak here shows under the sanitizer
    EXPECT_EQ(VariantClear(&text), S_OK);
    EXPECT_EQ(text.vt, VT_EMPTY);
}

TEST(VariantClear, SimpleTypesEmptyAndBadTypesStay) {
    // The value is zero in each case, so only the type decides the outcome. A refused type must
    // also still be there afterwards, which is why the type is checked as well as the result.
    static const struct {
        VARTYPE vt;
        HRESULT expected;
        VARTYPE after;
    } cases[] = {
        {VT_EMPTY, S_OK, VT_EMPTY},
        {VT_NULL, S_OK, VT_EMPTY},
        {VT_I4, S_OK, VT_EMPTY},
        {VT_BOOL, S_OK, VT_EMPTY},
        {VT_UI1, S_OK, VT_EMPTY},
        {VT_UNKNOWN, S_OK, VT_EMPTY},                              // a null interface pointer is nothing to release
        {VT_BSTR, S_OK, VT_EMPTY},                                 // nor a null string
        {static_cast<VARTYPE>(VT_I4 | VT_BYREF), S_OK, VT_EMPTY},  // by reference: the VARIANT owns nothing
        {VT_HRESULT, DISP_E_BADVARTYPE, VT_HRESULT},               // not a type a VARIANT may hold
        {0x0FFF, DISP_E_BADVARTYPE, 0x0FFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "vt " << c.vt);
        VARIANT v = holding(c.vt);
        EXPECT_EQ(VariantClear(&v), c.expected);
        EXPECT_EQ(v.vt, c.after);
    }
}

TEST(VariantCopy, CopiesValuesAndTakesReferencesOfItsOwn) {
    VARIANT number = holding(VT_I4);
    number.lVal = 42;
    // The destination must be a valid VARIANT, since VariantCopy clears it before filling it. This
    // one is reused for the number, the string and the object, so each later copy also has to
    // dispose of what the one before left.
    VARIANT copy = holding(VT_EMPTY);
    ASSERT_EQ(VariantCopy(&copy, &number), S_OK);
    EXPECT_EQ(copy.vt, VT_I4);
    EXPECT_EQ(copy.lVal, 42);

    VARIANT text = holding(VT_BSTR);
    text.bstrVal = SysAllocString(OLESTR("entry"));
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    EXPECT_EQ(copy.vt, VT_BSTR);
    EXPECT_NE(copy.bstrVal, text.bstrVal) << "the copy owns a string of its own";
    EXPECT_EQ(std::basic_string<OLECHAR>(copy.bstrVal), std::basic_string<OLECHAR>(OLESTR("entry")));
    // Frees only the source's string; the copy's own lives until the next VariantCopy into it.
    VariantClear(&text);

    Counted object;
    VARIANT unknown = holding(VT_UNKNOWN);
    unknown.punkVal = &object;
    ASSERT_EQ(VariantCopy(&copy, &unknown), S_OK) << "the string copy is cleared first";
    EXPECT_EQ(copy.punkVal, &object);
    EXPECT_EQ(object.references, 2u) << "the copy holds a reference of its own";
    // Only the copy is cleared, so the count goes from 2 back to 1, the reference that unknown
    // still holds.
    VariantClear(&copy);
    EXPECT_EQ(object.references, 1u);
}

TEST(VariantCopy, ABadSourceTypeLeavesTheDestination) {
    VARIANT bad = holding(0x0FFF);
    VARIANT destination = holding(VT_I4);
    destination.lVal = 7;
    // The source's type has to be refused before the destination is cleared; otherwise the 7 would
    // be lost although nothing replaced it.
    EXPECT_EQ(VariantCopy(&destination, &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(destination.vt, VT_I4);
    EXPECT_EQ(destination.lVal, 7);
}

class VariantClearFailure : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_STANDIN("VariantClear failure injection exists only in the stand-in"); }
    // Runs even when a test ends early, so a failure armed in one test is not left for the next.
    void TearDown() override { test_hooks::reset(); }
};

TEST_F(VariantClearFailure, TheArmedCallFailsAndLeavesTheValueLaterCallsClear) {
    Counted object;
    VARIANT v = holding(VT_UNKNOWN);
    v.punkVal = &object;
    // The count starts here: the first VariantClear below succeeds, the second returns
    // E_UNEXPECTED, and the third succeeds again because the failure strikes once.
    test_hooks::failVariantClear(2, E_UNEXPECTED);
    VARIANT empty = holding(VT_I4);
    EXPECT_EQ(VariantClear(&empty), S_OK) << "the first call is not the armed one";
    EXPECT_EQ(VariantClear(&v), E_UNEXPECTED);
    EXPECT_EQ(v.vt, VT_UNKNOWN) << "a failed clear leaves the value as it was";
    // Still 1, so the failed call released nothing and the retry can release the reference exactly
    // once.
    EXPECT_EQ(object.references, 1u);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(object.references, 0u);
}

}  // namespace

// The COM runtime: GUID text, ProgIDs, apartments, and class objects registered in the process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/test_hooks.h"
#include "platform/win.h"
#include "support/standin_only.h"

namespace {

using Text = std::basic_string<OLECHAR>;

// {6B1E3C2A-9F4D-4E8B-A1C7-0D2E5F6A7B8C}: a class of the tests' own.
const CLSID testClass = {0x6B1E3C2A, 0x9F4D, 0x4E8B, {0xA1, 0xC7, 0x0D, 0x2E, 0x5F, 0x6A, 0x7B, 0x8C}};
// Must spell the same identifier as testClass, since tests register this text and compare the
// result with the structure. The fourth group, A1C7, is the first two bytes of the trailing array.
const char testClassText[] = "{6B1E3C2A-9F4D-4E8B-A1C7-0D2E5F6A7B8C}";

// A class factory that counts its references and the objects it makes (it hands out itself).
class CountingFactory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Only the two interfaces it really implements are answered. For others the out-pointer
        // has already been nulled, so a caller never sees a stale value next to E_NOINTERFACE.
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        // The pointer handed out carries its own reference, which the receiver must release.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Reaching 0 deletes nothing: the factory is a local or a fixture member, and the tests only
    // read the count. The counter is a plain integer, so the class suits calls from one thread
    // only.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        // Counts calls, not successes: a refused aggregation or an unknown interface is included.
        ++created;
        if (outer) return CLASS_E_NOAGGREGATION;
        return QueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    // Starts at 1 for the test that owns the factory. One registration therefore makes it 2, and
    // an object created through it makes it 3.
    ULONG references = 1;
    int created = 0;
};

// ---- GUID text ----

TEST(GuidText, StringFromGuid2WritesBracedUpperCaseTextOr0WhenShort) {
    const GUID guid = {0xABCDEF01, 0xAB12, 0xCD34, {0xEF, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x12}};
    OLECHAR text[40];
    // Two braces, 32 digits and four hyphens make 38 characters, and the NUL makes 39. The result
    // counts the NUL, and a capacity of 38 writes no shortened text but returns 0.
    EXPECT_EQ(StringFromGUID2(guid, text, 39), 39);
    EXPECT_EQ(Text(text), Text(OLESTR("{ABCDEF01-AB12-CD34-EF56-789ABCDEF012}")));
    EXPECT_EQ(StringFromGUID2(guid, text, 38), 0) << "no room for the NUL";
}

TEST(GuidText, StringFromClsidAllocatesTaskMemory) {
    LPOLESTR text = nullptr;
    // Must hold before going on, because the next line reads through text.
    ASSERT_EQ(StringFromCLSID(IID_IClassFactory, &text), S_OK);
    EXPECT_EQ(Text(text), Text(OLESTR("{00000001-0000-0000-C000-000000000046}")));
    // The caller owns the text and has to return it to the COM task allocator, not to free or
    // delete.
    CoTaskMemFree(text);
}

TEST(GuidText, ClsidFromStringReadsOnlyTheBracedForm) {
    // After the two good rows, which differ only in letter case, each row breaks the form in one
    // way: no braces, no closing brace, a digit too many, a digit too few, a G among the digits, a
    // plus for a hyphen, and no text at all. The row without braces is looked up as a ProgID and
    // fails there with the same code.
    static const struct {
        const OLECHAR* text;
        HRESULT expected;
    } cases[] = {
        {OLESTR("{6B1E3C2A-9F4D-4E8B-A1C7-0D2E5F6A7B8C}"), S_OK},
        {OLESTR("{6b1e3c2a-9f4d-4e8b-a1c7-0d2e5f6a7b8c}"), S_OK},
        {OLESTR("6B1E3C2A-9F4D-4E8B-A1C7-0D2E5F6A7B8C"), CO_E_CLASSSTRING},
        {OLESTR("{6B1E3C2A-9F4D-4E8B-A1C7-0D2E5F6A7B8C"), CO_E_CLASSSTRING},
        {OLESTR("{6B1E3C2A-9F4D-4E8B-A1C7-0D2E5F6A7B8CC}"), CO_E_CLASSSTRING},
        {OLESTR("{6B1E3C2A-9F4D-4E8B-A1C7-0D2E5F6A7B8}"), CO_E_CLASSSTRING},
        {OLESTR("{6B1E3C2G-9F4D-4E8B-A1C7-0D2E5F6A7B8C}"), CO_E_CLASSSTRING},
        {OLESTR("{6B1E3C2A+9F4D-4E8B-A1C7-0D2E5F6A7B8C}"), CO_E_CLASSSTRING},
        {OLESTR(""), CO_E_CLASSSTRING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CLSID clsid;
        EXPECT_EQ(CLSIDFromString(c.text, &clsid), c.expected);
        // The identifier is compared only after success, since clsid has no starting value here.
        if (c.expected == S_OK) {
            EXPECT_TRUE(IsEqualCLSID(clsid, testClass));
        }
    }
    // Starts as a real identifier, so finding GUID_NULL afterwards shows that the call wrote it.
    CLSID clsid = testClass;
    EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK) << "no text is the null identifier";
    EXPECT_TRUE(IsEqualCLSID(clsid, GUID_NULL));
}

TEST(GuidText, TheWellKnownInterfaceIdentifiers) {
    CLSID parsed;
    // Parses the published text and compares it with the header's constants, which checks the
    // parser and the constants against each other.
    ASSERT_EQ(CLSIDFromString(OLESTR("{00000000-0000-0000-C000-000000000046}"), &parsed), S_OK);
    EXPECT_TRUE(IsEqualIID(parsed, IID_IUnknown));
    ASSERT_EQ(CLSIDFromString(OLESTR("{00000001-0000-0000-C000-000000000046}"), &parsed), S_OK);
    EXPECT_TRUE(IsEqualIID(parsed, IID_IClassFactory));
}

// ---- ProgIDs ----

// Registers ProgIDs below HKEY_CLASSES_ROOT for one test and removes them afterwards.
class ProgIds : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* progId : {"StandinTest.Good", "StandinTest.Garbage", "StandinTest.NoClsid"}) {
            // The CLSID subkey goes first, because RegDeleteKeyA refuses a key that still has
            // subkeys. Results are ignored: most tests register only some of these names, and
            // deleting an absent key just fails.
            RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string(progId) + "\\CLSID").c_str());
            RegDeleteKeyA(HKEY_CLASSES_ROOT, progId);
        }
    }
    // With null clsidText only the ProgID's own key is made, without a CLSID subkey. An existing
    // key is opened rather than refused, so a second call for the same name overwrites its
    // identifier. A failed ASSERT here leaves only this helper, and the test goes on.
    static void registerProgId(const char* progId, const char* clsidText) {
        HKEY key = nullptr;
        const std::string path = std::string(progId) + (clsidText ? "\\CLSID" : "");
        ASSERT_EQ(
            RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        if (clsidText) {
            // A null value name means the key's default value, which is where the lookup finds the
            // identifier. The size of a REG_SZ value includes its NUL, hence the + 1.
            EXPECT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsidText),
                                     static_cast<DWORD>(std::strlen(clsidText) + 1)),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }
};

TEST_F(ProgIds, ResolveThroughTheClsidSubkeyIgnoringCase) {
    registerProgId("StandinTest.Good", testClassText);
    registerProgId("StandinTest.Garbage", "not a class identifier");
    registerProgId("StandinTest.NoClsid", nullptr);
    // The failures come from different stages but share one code: Unknown has no key, NoClsid has
    // a key without the subkey, and Garbage has a subkey whose text does not parse.
    static const struct {
        const OLECHAR* progId;
        HRESULT expected;
    } cases[] = {
        {OLESTR("StandinTest.Good"), S_OK},
        {OLESTR("standintest.GOOD"), S_OK},
        {OLESTR("StandinTest.Unknown"), CO_E_CLASSSTRING},
        {OLESTR("StandinTest.Garbage"), CO_E_CLASSSTRING},
        {OLESTR("StandinTest.NoClsid"), CO_E_CLASSSTRING},
        {OLESTR(""), CO_E_CLASSSTRING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // Starts as an identifier that no row expects, so success must write testClass and failure
        // must write GUID_NULL.
        CLSID clsid = IID_IUnknown;
        EXPECT_EQ(CLSIDFromProgID(c.progId, &clsid), c.expected);
        EXPECT_TRUE(IsEqualCLSID(clsid, c.expected == S_OK ? testClass : GUID_NULL));
    }
    CLSID clsid;
    // Null is refused here, whereas CLSIDFromString takes it as the null identifier and succeeds.
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromProgID(OLESTR("StandinTest.Good"), nullptr), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromString(OLESTR("StandinTest.Good"), &clsid), S_OK) << "text without a brace is a ProgID";
    EXPECT_TRUE(IsEqualCLSID(clsid, testClass));
}

// Guards against remembered answers. Each change to the registry (create, rewrite, delete, create
// again) is followed by a lookup that must show it, and the repeated lookup in between must not
// alter the result. The order matters, as each step starts from the state the last one left.
TEST_F(ProgIds, AnswersFollowEachRegistryChangeAtOnce) {
    const char otherClassText[] = "{00000001-0000-0000-C000-000000000046}";
    auto resolved = [](CLSID& clsid) { return CLSIDFromProgID(OLESTR("StandinTest.Good"), &clsid); };
    CLSID clsid;
    EXPECT_EQ(resolved(clsid), CO_E_CLASSSTRING) << "not registered yet";
    registerProgId("StandinTest.Good", testClassText);
    ASSERT_EQ(resolved(clsid), S_OK) << "registered a moment ago";
    EXPECT_TRUE(IsEqualCLSID(clsid, testClass));
    ASSERT_EQ(resolved(clsid), S_OK) << "asked again";
    EXPECT_TRUE(IsEqualCLSID(clsid, testClass));
    registerProgId("StandinTest.Good", otherClassText);
    ASSERT_EQ(resolved(clsid), S_OK) << "the value rewritten";
    EXPECT_TRUE(IsEqualCLSID(clsid, IID_IClassFactory));
    // Only the subkey is removed. The ProgID's own key stays, so this is the state of a ProgID
    // without a class.
    ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "StandinTest.Good\\CLSID"), ERROR_SUCCESS);
    EXPECT_EQ(resolved(clsid), CO_E_CLASSSTRING) << "the CLSID subkey removed";
    EXPECT_TRUE(IsEqualCLSID(clsid, GUID_NULL));
    registerProgId("StandinTest.Good", testClassText);
    ASSERT_EQ(resolved(clsid), S_OK) << "registered once more";
    EXPECT_TRUE(IsEqualCLSID(clsid, testClass));
}

TEST_F(ProgIds, AnswersFollowTheRegistryReadAnew) {
    SKIP_WITHOUT_STANDIN("only the stand-in's registry can be dropped and read anew");
    registerProgId("StandinTest.Good", testClassText);
    CLSID clsid;
    // This lookup has to succeed before the reload, so that an answer kept from it would show up
    // as a wrong S_OK below.
    ASSERT_EQ(CLSIDFromProgID(OLESTR("StandinTest.Good"), &clsid), S_OK);
    test_hooks::reloadRegistry();  // a registry in memory only: it starts empty, as a new process would find it
    EXPECT_EQ(CLSIDFromProgID(OLESTR("StandinTest.Good"), &clsid), CO_E_CLASSSTRING);
}

// ---- apartments ----

TEST(Apartment, NothingIsServedBeforeCoInitialize) {
    // Needs a thread with no apartment, so it relies on other tests pairing each successful
    // CoInitialize with a CoUninitialize.
    CountingFactory factory;
    // Set to something other than null, so that a null afterwards proves the failing call cleared
    // it.
    void* object = &factory;
    DWORD cookie = 1;
    EXPECT_EQ(CoCreateInstance(testClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr) << "the out-pointer is nulled first";
    object = &factory;
    EXPECT_EQ(CoGetClassObject(testClass, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoRegisterClassObject(testClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              CO_E_NOTINITIALIZED);
    // The refused registration must not have kept a reference to the factory.
    EXPECT_EQ(factory.references, 1u);
}

TEST(Apartment, InitialisationNestsAndKeepsItsModel) {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE) << "already initialised";
    // Asking for the other threading model fails and adds no nesting level. The S_FALSE above did
    // add one, so two calls to CoUninitialize are due, not one or three.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    CoUninitialize();
}

TEST(Apartment, TheLastUninitialiseRevokesItsClassObjects) {
    CountingFactory factory;
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(testClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EXPECT_EQ(factory.references, 2u);
    // The registration is deliberately not revoked by its cookie. Leaving the last apartment level
    // has to drop it, taking the count from 2 to 1.
    CoUninitialize();
    EXPECT_EQ(factory.references, 1u) << "the registration's reference goes with the apartment";
}

// ---- class objects registered in the process ----

class ClassObjects : public ::testing::Test {
protected:
    // S_FALSE would mean that an earlier test left an apartment open, so only S_OK is accepted.
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    // Runs before the factory member is destroyed, even when a test stops early, so a registration
    // still in place is dropped while its object exists.
    void TearDown() override { CoUninitialize(); }
    CountingFactory factory;
};

TEST_F(ClassObjects, ARegistrationHoldsAReferenceUntilRevoked) {
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(testClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(factory.references, 2u);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.references, 1u);
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG) << "a cookie is revoked once";
    // Not null at the start, so the check after the failed lookup shows that the revoked class
    // also clears the pointer.
    void* object = &factory;
    EXPECT_EQ(CoGetClassObject(testClass, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ClassObjects, RegistrationNeedsAnObjectAndACookie) {
    DWORD cookie = 0;
    EXPECT_EQ(CoRegisterClassObject(testClass, nullptr, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              E_INVALIDARG);
    EXPECT_EQ(CoRegisterClassObject(testClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, nullptr),
              E_INVALIDARG);
    // Neither refused call may leave a reference behind, including the one that had a valid object
    // but nowhere to put the cookie.
    EXPECT_EQ(factory.references, 1u);
}

TEST_F(ClassObjects, TheContextAskedForMustIncludeTheRegisteredOne) {
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(testClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    // The context is a set of bits, and the lookup succeeds if it shares one with the registered
    // CLSCTX_INPROC_SERVER, which is 1: 0x15 contains it, while CLSCTX_LOCAL_SERVER, 4, does not.
    // An empty set is a different error from a class that is not found.
    static const struct {
        DWORD context;
        HRESULT expected;
    } cases[] = {
        {CLSCTX_INPROC_SERVER, S_OK},
        {CLSCTX_SERVER, S_OK},  // 0x15
        {CLSCTX_ALL, S_OK},     // 0x17
        {CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
        {CLSCTX_INPROC_HANDLER, REGDB_E_CLASSNOTREG},
        {0, E_UNEXPECTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "context " << c.context);
        void* object = nullptr;
        EXPECT_EQ(CoGetClassObject(testClass, c.context, nullptr, IID_IClassFactory, &object), c.expected);
        EXPECT_EQ(object != nullptr, c.expected == S_OK);
        // Gives back the reference from the lookup, so each row starts and ends with a count of 2.
        if (object) static_cast<IUnknown*>(object)->Release();
        EXPECT_EQ(factory.references, 2u) << "only the registration holds the factory";
    }
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST_F(ClassObjects, CoCreateInstanceGoesThroughTheFactoryAndReleasesIt) {
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(testClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(testClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_EQ(factory.created, 1);
    // The test's own reference is the third. CoCreateInstance also held the factory while it
    // worked, and a count of 4 would mean that it had not let go.
    EXPECT_EQ(factory.references, 3u) << "the registration and the object (the factory itself) hold it";
    object->Release();

    // Only a value other than null for the call to clear. It is never called through.
    object = reinterpret_cast<IUnknown*>(&factory);
    EXPECT_EQ(
        CoCreateInstance(testClass, &factory, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
        CLASS_E_NOAGGREGATION)
        << "the factory's answer comes back unchanged";
    // The factory refuses aggregation without writing the out-pointer, so the null comes from
    // CoCreateInstance.
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory.references, 2u);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST_F(ClassObjects, NullOutPointersAndUnknownClasses) {
    // The two functions report a null out-pointer with different codes, E_POINTER here and
    // E_INVALIDARG from CoGetClassObject.
    EXPECT_EQ(CoCreateInstance(testClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(CoGetClassObject(testClass, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, nullptr), E_INVALIDARG);
    void* object = &factory;
    // The fixture has opened an apartment but this test registers nothing, so the answer is that
    // the class is unknown, not CO_E_NOTINITIALIZED.
    EXPECT_EQ(CoCreateInstance(testClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

}  // namespace

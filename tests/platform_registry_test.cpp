// The registry: keys and values as the platform keeps them, HKEY_CLASSES_ROOT, and (natively)
// the file behind the stand-in's registry and the refusal of writes.
#include <gtest/gtest.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/test_hooks.h"
#include "platform/win.h"
#include "support/standin_only.h"

namespace {

// Relative to HKEY_CURRENT_USER. All that lies below it is deleted before and after each Registry
// test, so nothing worth keeping may be stored there.
const char scratchPath[] = "Software\\StandinPlatformTests";

// The size the registry expects for a string, in bytes with the NUL: "hello" gives 6.
DWORD size(const char* text) { return static_cast<DWORD>(std::strlen(text) + 1); }
const BYTE* bytes(const char* text) { return reinterpret_cast<const BYTE*>(text); }

// Deletes a key and everything below it, deepest first (RegDeleteKey refuses keys with subkeys).
void deleteTree(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    // A key that is not there counts as done, so the function can run before a test as well as
    // after it.
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    // The names are gathered first and deleted afterwards. Deleting during the enumeration would
    // shift the remaining subkeys to lower indexes, and the loop would step over some of them.
    std::vector<std::string> children;
    char name[256];
    for (DWORD i = 0;; ++i) {
        // The call replaces the length with that of the name it found, so the full size has to be
        // set again each round. A key name has at most 255 characters, so 256 leaves room for the
        // NUL.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        children.push_back(name);
    }
    // Closed before the recursion, so that no handle to this key is held while it and its children
    // are deleted.
    RegCloseKey(key);
    for (const std::string& child : children) deleteTree(root, path + "\\" + child);
    RegDeleteKeyA(root, path.c_str());
}

// A key of the test's own below HKEY_CURRENT_USER, removed with all it holds afterwards.
class Registry : public ::testing::Test {
protected:
    // The tree is deleted here too, because a run that was cut short may have left keys behind and
    // the tests count on a new, empty key.
    void SetUp() override {
        deleteTree(HKEY_CURRENT_USER, scratchPath);
        ASSERT_EQ(create(HKEY_CURRENT_USER, scratchPath, &scratch), ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(scratch);
        deleteTree(HKEY_CURRENT_USER, scratchPath);
        test_hooks::reset();
    }
    // Asks for a key that is saved, with full access, so the handle serves for reading and
    // writing. Tests that need a volatile key or fewer rights call the registry routines directly.
    static LSTATUS create(HKEY parent, const char* path, HKEY* key, DWORD* disposition = nullptr) {
        return RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key,
                               disposition);
    }
    // Turns any failure into "<missing>", including a value that does not fit the 256 bytes, so it
    // suits short test strings only. The buffer starts zeroed, so shorter data reads as
    // terminated, and the type is not checked.
    std::string queryString(HKEY key, const char* name) {
        char buffer[256] = {};
        DWORD length = sizeof buffer, type = 0;
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length) != ERROR_SUCCESS)
            return "<missing>";
        return buffer;
    }
    HKEY scratch = nullptr;
};

TEST_F(Registry, CreateMakesIntermediateKeysAndReportsWhetherItCreated) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // The disposition speaks of the last key of the path alone; that One and Two were made on the
    // way shows when One\Two is opened below.
    ASSERT_EQ(create(scratch, "One\\Two\\Three", &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    // Other case and a trailing backslash still lead to the same key, while a leading backslash,
    // tried at the end, is an error.
    ASSERT_EQ(create(scratch, "one\\TWO\\three\\", &key, &disposition), ERROR_SUCCESS) << "names ignore case";
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExA(scratch, "One\\Two", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(create(scratch, "\\Leading", &key, nullptr), ERROR_BAD_PATHNAME);
}

TEST_F(Registry, OpenFailsForMissingKeysAndNullsTheResult) {
    // Starts as a valid handle, so the null seen afterwards must have been written by the failing
    // call.
    HKEY key = scratch;
    EXPECT_EQ(RegOpenKeyExA(scratch, "Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyExA(scratch, "Missing\\Deeper", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "\\Software", 0, KEY_READ, &key), ERROR_BAD_PATHNAME);
}

TEST_F(Registry, ValuesKeepTheirTypeAndData) {
    const DWORD number = 0x12345678;
    // The zero in the middle would cut the data short if binary values were handled as strings.
    const BYTE binary[] = {1, 2, 0, 3};
    ASSERT_EQ(RegSetValueExA(scratch, "Text", 0, REG_SZ, bytes("hello"), size("hello")), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(scratch, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(scratch, "Binary", 0, REG_BINARY, binary, sizeof binary), ERROR_SUCCESS);
    static const struct {
        const char* name;
        DWORD type;
        const void* data;
        DWORD bytes;
    } cases[] = {
        {"Text", REG_SZ, "hello", 6},
        {"text", REG_SZ, "hello", 6},  // value names ignore case
        {"Number", REG_DWORD, &number, 4},
        {"Binary", REG_BINARY, binary, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BYTE buffer[16];
        DWORD type = 0, length = sizeof buffer;
        ASSERT_EQ(RegQueryValueExA(scratch, c.name, nullptr, &type, buffer, &length), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        // Has to stop the test on a mismatch, because the comparison that follows reads as many
        // bytes as the table says.
        ASSERT_EQ(length, c.bytes);
        EXPECT_EQ(std::memcmp(buffer, c.data, c.bytes), 0);
    }
}

TEST_F(Registry, QueryAsksForTheSizeAndReportsMoreData) {
    ASSERT_EQ(RegSetValueExA(scratch, "Text", 0, REG_SZ, bytes("hello"), size("hello")), ERROR_SUCCESS);
    DWORD type = 0, length = 0;
    // A null buffer with a length asks only for the size, and that counts as success, not as
    // ERROR_MORE_DATA.
    EXPECT_EQ(RegQueryValueExA(scratch, "Text", nullptr, &type, nullptr, &length), ERROR_SUCCESS);
    EXPECT_EQ(length, 6u) << "the size, NUL included";
    char buffer[8] = "zzzzzzz";
    // One byte less than the 6 that "hello" and its NUL need. The call then puts the needed size
    // into length, which is why it is set anew before the next query.
    length = 5;
    EXPECT_EQ(RegQueryValueExA(scratch, "Text", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length),
              ERROR_MORE_DATA);
    EXPECT_EQ(length, 6u) << "the size needed";
    length = sizeof buffer;
    EXPECT_EQ(RegQueryValueExA(scratch, "Missing", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(scratch, "Text", nullptr, &type, reinterpret_cast<BYTE*>(buffer), nullptr),
              ERROR_INVALID_PARAMETER)
        << "data without a size";
}

TEST_F(Registry, TheDefaultValueHasTheEmptyName) {
    EXPECT_EQ(queryString(scratch, nullptr), "<missing>") << "a new key has no default value";
    // Set under null, read and deleted under "", then looked for under null again: both spellings
    // have to reach the same value.
    ASSERT_EQ(RegSetValueExA(scratch, nullptr, 0, REG_SZ, bytes("default"), size("default")), ERROR_SUCCESS);
    EXPECT_EQ(queryString(scratch, ""), "default");
    ASSERT_EQ(RegDeleteValueA(scratch, ""), ERROR_SUCCESS);
    EXPECT_EQ(queryString(scratch, nullptr), "<missing>");
    EXPECT_EQ(RegDeleteValueA(scratch, nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, NarrowTextIsStoredWideWithItsNul) {
    // Passes 5 bytes, the letters without the NUL.
    ASSERT_EQ(RegSetValueExA(scratch, "NoNul", 0, REG_SZ, bytes("hello"), 5), ERROR_SUCCESS);
    DWORD length = 0;
    EXPECT_EQ(RegQueryValueExA(scratch, "NoNul", nullptr, nullptr, nullptr, &length), ERROR_SUCCESS);
    EXPECT_EQ(length, 6u) << "the narrow routine adds the NUL the caller left out";
    WCHAR wide[16] = {};
    length = sizeof wide;
    ASSERT_EQ(RegQueryValueExW(scratch, OLESTR("NoNul"), nullptr, nullptr, reinterpret_cast<BYTE*>(wide), &length),
              ERROR_SUCCESS);
    // Six units of two bytes, NUL included: the same value measures 6 through the narrow routine
    // and 12 through the wide one, so a size from one must not be used for the other.
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(std::basic_string<WCHAR>(wide), std::basic_string<WCHAR>(OLESTR("hello")));
}

TEST_F(Registry, AKeyWithSubkeysIsNotDeletedAndADeletedKeysHandleSaysSo) {
    HKEY parent = nullptr, child = nullptr;
    ASSERT_EQ(create(scratch, "Parent\\Child", &child), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(scratch, "Parent", 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
    // Refused because Child is still there. The key below has to go first, as deleteTree does it.
    EXPECT_EQ(RegDeleteKeyA(scratch, "Parent"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(scratch, "Parent\\Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(scratch, "PARENT\\child"), ERROR_SUCCESS);
    // The handle outlives its key: it no longer takes values and answers with an error of its own,
    // but it still has to be closed, and closing succeeds.
    EXPECT_EQ(RegSetValueExA(child, "x", 0, REG_SZ, bytes("x"), 2), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
    // Now without subkeys, the key can be deleted although the handle parent is still open on it.
    EXPECT_EQ(RegDeleteKeyA(scratch, "Parent"), ERROR_SUCCESS);
    RegCloseKey(parent);
}

TEST_F(Registry, SubkeysEnumerateInOrderOfTheirNamesIgnoringCase) {
    // Made out of order and in mixed case. A comparison by bytes would put Alpha before a1;
    // ignoring case, the digit 1 comes before the letter l, so a1 goes first.
    for (const char* name : {"beta", "Alpha", "gamma", "a1", "A0"}) {
        HKEY key = nullptr;
        ASSERT_EQ(create(scratch, name, &key), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    std::vector<std::string> names;
    char name[16];
    DWORD length = sizeof name;
    LSTATUS status;
    // The length is restored after each round because the call overwrites it. The status is kept
    // so that the end of the list can be told from another error after the loop.
    for (DWORD i = 0;
         (status = RegEnumKeyExA(scratch, i, name, &length, nullptr, nullptr, nullptr, nullptr)) == ERROR_SUCCESS;
         ++i, length = sizeof name) {
        EXPECT_EQ(length, std::strlen(name)) << "the length without the NUL";
        names.push_back(name);
    }
    EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(names, (std::vector<std::string>{"A0", "a1", "Alpha", "beta", "gamma"})) << "case is kept";
    // Index 2 is Alpha in the order just checked. Its five letters need six characters of room, so
    // 5 is one too few.
    length = 5;
    EXPECT_EQ(RegEnumKeyExA(scratch, 2, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA)
        << "no room for \"Alpha\" and its NUL";
}

TEST_F(Registry, ValuesEnumerateWithTheirNamesTypesAndSizes) {
    const DWORD number = 7;
    ASSERT_EQ(RegSetValueExA(scratch, nullptr, 0, REG_SZ, bytes("d"), 2), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(scratch, "Text", 0, REG_SZ, bytes("abc"), 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(scratch, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
              ERROR_SUCCESS);
    std::set<std::string> seen;  // the order of values is the platform's own
    for (DWORD i = 0;; ++i) {
        char name[16];
        BYTE data[16];
        // Both lengths go in as room and come back as sizes, so they are set anew for each value.
        // The name's length is in characters, the data's in bytes.
        DWORD nameLength = sizeof name, type = 0, length = sizeof data;
        const LSTATUS status = RegEnumValueA(scratch, i, name, &nameLength, nullptr, &type, data, &length);
        if (status == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(status, ERROR_SUCCESS);
        std::ostringstream entry;
        // Name, type number and data size in one string, so that a set can compare them without
        // regard to order. REG_SZ is 1 and REG_DWORD is 4: "abc" with its NUL gives 'Text' 1 4.
        entry << "'" << name << "' " << type << " " << length;
        seen.insert(entry.str());
    }
    EXPECT_EQ(seen, (std::set<std::string>{"'' 1 2", "'Text' 1 4", "'Number' 4 4"}));
}

TEST_F(Registry, AHandleAllowsOnlyWhatItWasOpenedFor) {
    HKEY reader = nullptr, writer = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, scratchPath, 0, KEY_READ, &reader), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(reader, "x", 0, REG_SZ, bytes("x"), 2), ERROR_ACCESS_DENIED);
    // Opened for setting values and nothing else. It may write x but not query it, not even its
    // size, while the reader, opened before x existed, sees it: the rights belong to the handle,
    // the data to the key.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, scratchPath, 0, KEY_SET_VALUE, &writer), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(writer, "x", 0, REG_SZ, bytes("x"), 2), ERROR_SUCCESS);
    DWORD length = 0;
    EXPECT_EQ(RegQueryValueExA(writer, "x", nullptr, nullptr, nullptr, &length), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegQueryValueExA(reader, "x", nullptr, nullptr, nullptr, &length), ERROR_SUCCESS);
    RegCloseKey(reader);
    RegCloseKey(writer);
}

TEST_F(Registry, ClosingTwiceFailsAndTheRootsAlwaysClose) {
    HKEY key = nullptr;
    ASSERT_EQ(create(scratch, "Closed", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The handle value is used again on purpose: a closed handle has to be recognised, not taken
    // for a key still open.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    // The predefined roots are not opened by anyone, so closing one succeeds and changes nothing.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, ClassesRootWritesLandInTheMachinesClasses) {
    HKEY key = nullptr;
    // HKEY_CLASSES_ROOT is a merged view and not a store of its own. A new class for which the
    // user has no key goes to SOFTWARE\Classes of the machine, where the test then opens it
    // directly.
    ASSERT_EQ(create(HKEY_CLASSES_ROOT, "StandinTest.Written", &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, bytes("through the root"), size("through the root")),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\StandinTest.Written", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(queryString(key, nullptr), "through the root");
    RegCloseKey(key);
    // Deleting through the root reaches the same place, which the last check confirms from the
    // machine's side.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "StandinTest.Written"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\StandinTest.Written", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, PerUserClassesComeBeforeTheMachines) {
    SKIP_WITHOUT_STANDIN("Wine 8 does not merge per-user classes into HKEY_CLASSES_ROOT");
    HKEY key = nullptr;
    ASSERT_EQ(create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\StandinTest.Both", &key), ERROR_SUCCESS);
    RegSetValueExA(key, nullptr, 0, REG_SZ, bytes("machine"), size("machine"));
    RegCloseKey(key);
    ASSERT_EQ(create(HKEY_CURRENT_USER, "Software\\Classes\\StandinTest.Both", &key), ERROR_SUCCESS);
    RegSetValueExA(key, nullptr, 0, REG_SZ, bytes("user"), size("user"));
    RegCloseKey(key);
    // Both places now hold the key, with different default values, and the merged view has to show
    // the user's.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "StandinTest.Both", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(queryString(key, nullptr), "user");
    RegCloseKey(key);
    // Removes the user's key only. The class is then opened anew through the root, and the
    // machine's value, hidden until now, comes to light.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Classes\\StandinTest.Both"), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "StandinTest.Both", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(queryString(key, nullptr), "machine");
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\StandinTest.Both"), ERROR_SUCCESS);
}

// A volatile key is one the registry never saves: what is made below it is volatile too.
TEST_F(Registry, AVolatileKeyTakesOnlyVolatileSubkeys) {
    HKEY key = nullptr, child = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(scratch, "Volatile", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, bytes("held"), size("held")), ERROR_SUCCESS);
    // The helper create asks for a key that is saved, and such a key cannot hang below one that is
    // not.
    EXPECT_EQ(create(key, "Stable", &child), ERROR_CHILD_MUST_BE_VOLATILE);
    // Stable would be made on the way to Deeper, so the rule has to hold for the intermediate keys
    // of a path as well, not just for its last one.
    EXPECT_EQ(create(scratch, "Volatile\\Stable\\Deeper", &child), ERROR_CHILD_MUST_BE_VOLATILE);
    ASSERT_EQ(RegCreateKeyExA(key, "Child", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(child);
    // The option counts only when a key is made. Asking for a saved key where a volatile one
    // exists just opens it, with its value unchanged.
    ASSERT_EQ(create(scratch, "volatile", &child, &disposition), ERROR_SUCCESS) << "an existing key opens";
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(queryString(child, nullptr), "held");
    RegCloseKey(child);
    RegCloseKey(key);
    // Child goes first, since volatile keys with subkeys are refused deletion like others.
    EXPECT_EQ(RegDeleteKeyA(scratch, "Volatile\\Child"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(scratch, "Volatile"), ERROR_SUCCESS);
}

// HKEY_CLASSES_ROOT shows the user's volatile classes as it shows the others: a tool can supply
// a class name for the length of its run without saving it.
TEST_F(Registry, ClassesRootShowsTheUsersVolatileClasses) {
    SKIP_WITHOUT_STANDIN("Wine 8 does not merge per-user classes into HKEY_CLASSES_ROOT");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\StandinTest.Volatile\\CLSID", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The identifier of IUnknown in text form, so that the result can be compared with a constant
    // that is known.
    const char clsid[] = "{00000000-0000-0000-C000-000000000046}";
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, bytes(clsid), size(clsid)), ERROR_SUCCESS);
    RegCloseKey(key);
    CLSID found = GUID_NULL;
    // The lookup reads the default value of the CLSID key below the class name in
    // HKEY_CLASSES_ROOT, so it succeeds only if the merged view includes the volatile key.
    EXPECT_EQ(CLSIDFromProgID(OLESTR("StandinTest.Volatile"), &found), S_OK);
    EXPECT_TRUE(IsEqualCLSID(found, IID_IUnknown));
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "StandinTest.Volatile\\CLSID", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(queryString(key, nullptr), clsid);
    RegCloseKey(key);
    // The class lies outside scratchPath, so TearDown would not remove it. It has a subkey, hence
    // deleteTree and not a single RegDeleteKeyA. The check below then shows that the name is gone
    // from the merged view too.
    deleteTree(HKEY_CURRENT_USER, "Software\\Classes\\StandinTest.Volatile");
    EXPECT_EQ(CLSIDFromProgID(OLESTR("StandinTest.Volatile"), &found), CO_E_CLASSSTRING);
}

TEST_F(Registry, RefusedWritesAreAccessDenied) {
    SKIP_WITHOUT_STANDIN("refusing registry writes exists only in the stand-in");
    HKEY child = nullptr;
    // The key and the value have to exist before writes are refused, so that the calls below fail
    // for the refusal and not because something is missing.
    ASSERT_EQ(create(scratch, "Existing", &child), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(scratch, "Kept", 0, REG_SZ, bytes("x"), 2), ERROR_SUCCESS);
    test_hooks::refuseRegistryWrites(true);
    HKEY key = nullptr;
    EXPECT_EQ(create(scratch, "New", &key), ERROR_ACCESS_DENIED);
    // No new key would be made here, but the call asks for full access, and that includes writing.
    // Opening the same key for reading works further down.
    EXPECT_EQ(create(scratch, "Existing", &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExA(scratch, "Existing", 0, KEY_WRITE, &key), ERROR_ACCESS_DENIED);
    // The handle scratch was opened with full access before the refusal began, so the refusal has
    // to be looked up at each write, not only when a key is opened.
    EXPECT_EQ(RegSetValueExA(scratch, "x", 0, REG_SZ, bytes("x"), 2), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(scratch, "Kept"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(scratch, "Existing"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExA(scratch, "Existing", 0, KEY_READ, &key), ERROR_SUCCESS) << "reading still works";
    RegCloseKey(key);
    EXPECT_EQ(queryString(scratch, "Kept"), "x");
    // Has to be lifted before the test ends: TearDown deletes the tree first and resets the hooks
    // afterwards.
    test_hooks::refuseRegistryWrites(false);
    RegCloseKey(child);
}

// A null value removes the variable. On Windows _putenv_s does that when given an empty string, so
// there a variable cannot be set to empty text.
void setEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value) setenv(name, value, 1);
    else unsetenv(name);
#endif
}

// The registry file named by STANDIN_REGISTRY: what one process writes, the next one reads.
class RegistryFile : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_STANDIN("the registry file belongs to the stand-in");
        // Runs of this program under several code pages go side by side: each takes a file of its own.
        path = ::testing::TempDir() + "standin_registry_test-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".reg";
        // The name is made from the clock's count, so a file of that name is unlikely, but one
        // left behind would be read as the registry's contents.
        std::remove(path.c_str());
        setEnvironment("STANDIN_REGISTRY", path.c_str());
        // Must come after the variable is set: the reload drops the registry held in memory and
        // takes up the file named at that moment.
        test_hooks::reloadRegistry();
    }
    void TearDown() override {
        if (!test_hooks::available) return;
        // The variable goes first and the registry is reloaded without it; only then is the file
        // removed, when the registry no longer rests on it.
        setEnvironment("STANDIN_REGISTRY", nullptr);
        test_hooks::reloadRegistry();  // back to a registry in memory only
        std::remove(path.c_str());
        std::remove((path + ".lock").c_str());  // the writers' lock file beside it
    }
    // Read in binary mode, so that the line ends the tests look for arrive unchanged. A file that
    // is not there gives an empty string.
    std::string fileText() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string path;
};

TEST_F(RegistryFile, EveryKindOfValueSurvivesANewProcess) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "StandinFile.Class\\CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const DWORD number = 0xCAFE;
    const BYTE binary[] = {0, 0xFF, 0x10};
    // With the NUL that the compiler adds the array has 9 bytes: one, NUL, two, NUL, NUL. The
    // double NUL ends the list, and sizeof takes it in.
    const char multi[] = "one\0two\0";
    // Holds a backslash and quotation marks, the characters that have to be escaped in the file.
    const char quoted[] = "C:\\path \"quoted\"";
    // 39 is the 38 characters of the identifier with its braces, plus the NUL.
    RegSetValueExA(key, nullptr, 0, REG_SZ, bytes("{00000000-0000-0000-C000-000000000046}"), 39);
    RegSetValueExA(key, "Quoted", 0, REG_SZ, bytes(quoted), sizeof quoted);
    RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    RegSetValueExA(key, "Binary", 0, REG_BINARY, binary, sizeof binary);
    RegSetValueExA(key, "Multi", 0, REG_MULTI_SZ, bytes(multi), sizeof multi);
    // A value without any data is still a value: it has to come back with its name and type and a
    // length of 0.
    RegSetValueExA(key, "Empty", 0, REG_NONE, nullptr, 0);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\StandinFile\\Empty Key", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);

    // The file is read while the process goes on and without an explicit flush, so the changes
    // must have been written by the time the calls return.
    const std::string text = fileText();
    // Searching backwards from position 0 can only match at the very start, so this tests a
    // prefix; the header has to be the first line.
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u) << text;
    // The class was made through HKEY_CLASSES_ROOT but is saved under the key where it really
    // lies, as the merged view has no contents of its own.
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\StandinFile.Class\\CLSID]\r\n"), std::string::npos);
    EXPECT_NE(text.find("@=\"{00000000-0000-0000-C000-000000000046}\"\r\n"), std::string::npos);
    // In the file each backslash and each quotation mark has a backslash before it, so C:\path
    // becomes C:\\path.
    EXPECT_NE(text.find("\"Quoted\"=\"C:\\\\path \\\"quoted\\\"\"\r\n"), std::string::npos);
    // A number is written as eight hexadecimal digits in lower case, so 0xCAFE is filled up with
    // zeros on the left.
    EXPECT_NE(text.find("\"Number\"=dword:0000cafe\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"Binary\"=hex:00,ff,10\r\n"), std::string::npos);

    test_hooks::reloadRegistry();  // as a new process would find it
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(OLESTR("StandinFile.Class"), &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, IID_IUnknown));
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "StandinFile.Class\\CLSID", 0, KEY_READ, &key), ERROR_SUCCESS);
    static const struct {
        const char* name;
        DWORD type;
        const void* data;
        DWORD bytes;
    } cases[] = {
        {"Quoted", REG_SZ, quoted, sizeof quoted},
        {"Number", REG_DWORD, &number, 4},
        {"Binary", REG_BINARY, binary, sizeof binary},
        {"Multi", REG_MULTI_SZ, multi, sizeof multi},
        {"Empty", REG_NONE, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BYTE buffer[64];
        DWORD type = 0, length = sizeof buffer;
        ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, buffer, &length), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        // Stops the test before the comparison if the size differs. For the empty value 0 bytes
        // are compared, and the type and size say it all.
        ASSERT_EQ(length, c.bytes);
        EXPECT_EQ(std::memcmp(buffer, c.data, c.bytes), 0);
    }
    RegCloseKey(key);
    // Opened in lower case although it was made as "Empty Key", so names still ignore case after
    // they have come from the file.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\StandinFile\\empty key", 0, KEY_READ, &key), ERROR_SUCCESS)
        << "a key without values is kept too";
    RegCloseKey(key);
}

TEST_F(RegistryFile, ReadsAnExportWrittenElsewhere) {
    {
        // The stream lives in a block of its own, so that it is flushed and closed before the
        // registry is reloaded from the file.
        std::ofstream out(path, std::ios::binary);
        out << "Windows Registry Editor Version 5.00\n\n"
               "; a comment\n"
               "[HKEY_CLASSES_ROOT\\StandinFile.Export\\CLSID]\n"
               "@=\"{00000001-0000-0000-C000-000000000046}\"\n\n"
               "[HKEY_CURRENT_USER\\Software\\StandinFile]\n"
               "\"Long\"=hex:01,02,\\\n  03,04\n"
               "\"Expand\"=hex(2):41,00,00,00\n"
               "this line is not an entry\n"
               "[HKEY_NOWHERE\\Ignored]\n"
               "\"x\"=\"y\"\n";
    }
    test_hooks::reloadRegistry();
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(OLESTR("StandinFile.Export"), &clsid), S_OK);
    // The identifier in the file ends like that of IUnknown but begins with 00000001, which makes
    // it IClassFactory's.
    EXPECT_TRUE(IsEqualCLSID(clsid, IID_IClassFactory));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\StandinFile", 0, KEY_READ, &key), ERROR_SUCCESS);
    BYTE buffer[8];
    DWORD type = 0, length = sizeof buffer;
    ASSERT_EQ(RegQueryValueExA(key, "Long", nullptr, &type, buffer, &length), ERROR_SUCCESS);
    EXPECT_EQ(length, 4u) << "a hex list goes on over a line ending in a backslash";
    // The fourth byte comes from the continued line, past the two spaces that indent it.
    EXPECT_EQ(buffer[3], 4);
    length = sizeof buffer;
    ASSERT_EQ(RegQueryValueExA(key, "Expand", nullptr, &type, buffer, &length), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    // hex(2) gives the type by its number, REG_EXPAND_SZ. The bytes 41,00,00,00 are the letter A
    // and a NUL in UTF-16, low byte first; the narrow query converts them to "A".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "A");
    RegCloseKey(key);
}

// Volatile keys live in the process that made them: never in the file, not even once another
// process's version of the file has been read in, and a process that makes only those makes no file.
TEST_F(RegistryFile, VolatileKeysStayOutOfTheFile) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\StandinFile.Volatile\\CLSID", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char clsid[] = "{00000000-0000-0000-C000-000000000046}";
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, bytes(clsid), size(clsid)), ERROR_SUCCESS);
    RegCloseKey(key);
    // A stream that cannot be opened is not good, so this checks that the file does not exist.
    // SetUp removed any earlier one, so a file found here would come from the volatile key.
    EXPECT_FALSE(std::ifstream(path).good()) << "no file for volatile keys";
    EXPECT_FALSE(std::ifstream(path + ".lock").good()) << "nor a lock file";

    {
        // Written straight to the path and not through the registry routines, so the registry in
        // memory knows nothing of it yet.
        std::ofstream out(path, std::ios::binary);  // another process's version
        out << "Windows Registry Editor Version "
               "5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\StandinFile]\r\n@=\"other\"\r\n";
    }
    // There is no reloadRegistry before this call: opening a key has to notice by itself that the
    // file has changed.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\StandinFile", 0, KEY_READ, &key), ERROR_SUCCESS)
        << "a key open reads what another process wrote";
    RegCloseKey(key);
    // The first key that must be saved forces a write of the file. It has to carry the other
    // process's value along with the new key and still leave the volatile one out.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\StandinFile\\Stable", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    CLSID found = GUID_NULL;
    // Reading in the other version must not drop the volatile key from memory, so the class name
    // is still found although the file never held it.
    EXPECT_EQ(CLSIDFromProgID(OLESTR("StandinFile.Volatile"), &found), S_OK) << "the volatile key stays";
    const std::string text = fileText();
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\StandinFile\\Stable]"), std::string::npos) << text;
    EXPECT_NE(text.find("@=\"other\""), std::string::npos) << text;
    // The counterpart of the lookup above: the key is present in this process and absent from the
    // file that the process has just written.
    EXPECT_EQ(text.find("StandinFile.Volatile"), std::string::npos) << text;
}

}  // namespace

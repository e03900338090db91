// The resources each deliverable carries: its registry script, type library, string table and
// version block, all in English (United States). Read from the built library as the platform's
// loaders and tools read them: FindResource for the raw bytes on both targets; on win32 also the
// resource enumeration, LoadTypeLib, GetFileVersionInfo with VerQueryValue, and LoadString.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/unique.h"
#include "platform/win.h"
#include "support/target.h"

namespace {

// The registry scripts, byte for byte: tab indentation and CR LF after every line, the last too.
const char kTalvikScript[] =
    "HKCR\r\n"
    "{\r\n"
    "\tTALVIK.M3UMetaStorage.1 = s 'M3UMetaStorage Class'\r\n"
    "\t{\r\n"
    "\t\tCLSID = s '{858D305F-91DE-4E5F-BFF8-7901C19A7735}'\r\n"
    "\t}\r\n"
    "\tTALVIK.M3UMetaStorage = s 'M3UMetaStorage Class'\r\n"
    "\t{\r\n"
    "\t\tCLSID = s '{858D305F-91DE-4E5F-BFF8-7901C19A7735}'\r\n"
    "\t\tCurVer = s 'TALVIK.M3UMetaStorage.1'\r\n"
    "\t}\r\n"
    "\tNoRemove CLSID\r\n"
    "\t{\r\n"
    "\t\tForceRemove {858D305F-91DE-4E5F-BFF8-7901C19A7735} = s 'M3UMetaStorage Class'\r\n"
    "\t\t{\r\n"
    "\t\t\tProgID = s 'TALVIK.M3UMetaStorage.1'\r\n"
    "\t\t\tVersionIndependentProgID = s 'TALVIK.M3UMetaStorage'\r\n"
    "\t\t\tForceRemove 'Programmable'\r\n"
    "\t\t\tInprocServer32 = s '%MODULE%'\r\n"
    "\t\t\t{\r\n"
    "\t\t\t\tval ThreadingModel = s 'Apartment'\r\n"
    "\t\t\t}\r\n"
    "\t\t\t'TypeLib' = s '{4849AEFA-01EA-4F3D-AE50-A7356A2995E1}'\r\n"
    "\t\t}\r\n"
    "\t}\r\n"
    "}\r\n";

// talmora's has no Programmable line.
const char kTalmoraScript[] =
    "HKCR\r\n"
    "{\r\n"
    "\tTalmora.PLSMetaStorage.1 = s 'PLSMetaStorage Class'\r\n"
    "\t{\r\n"
    "\t\tCLSID = s '{10330640-5F7D-4605-AB3C-3D5BDE782967}'\r\n"
    "\t}\r\n"
    "\tTalmora.PLSMetaStorage = s 'PLSMetaStorage Class'\r\n"
    "\t{\r\n"
    "\t\tCLSID = s '{10330640-5F7D-4605-AB3C-3D5BDE782967}'\r\n"
    "\t\tCurVer = s 'Talmora.PLSMetaStorage.1'\r\n"
    "\t}\r\n"
    "\tNoRemove CLSID\r\n"
    "\t{\r\n"
    "\t\tForceRemove {10330640-5F7D-4605-AB3C-3D5BDE782967} = s 'PLSMetaStorage Class'\r\n"
    "\t\t{\r\n"
    "\t\t\tProgID = s 'Talmora.PLSMetaStorage.1'\r\n"
    "\t\t\tVersionIndependentProgID = s 'Talmora.PLSMetaStorage'\r\n"
    "\t\t\tInprocServer32 = s '%MODULE%'\r\n"
    "\t\t\t{\r\n"
    "\t\t\t\tval ThreadingModel = s 'Apartment'\r\n"
    "\t\t\t}\r\n"
    "\t\t\t'TypeLib' = s '{B90883FD-9931-4E02-9F72-05A198623F67}'\r\n"
    "\t\t}\r\n"
    "\t}\r\n"
    "}\r\n";

// One row of expectations, handed to both test fixtures as a pointer. The path serves three
// readers: LoadLibraryA for the raw resources, the version functions, and LoadTypeLib. A new
// deliverable needs a row here and an entry in kDeliverables.
struct Deliverable {
    const char* module;  // the module name: string 100, InternalName, the start of the file name
    const char* path;
    // The numeric name of the REGISTRY resource. It differs between the deliverables, 102 against
    // 101, so no test may assume one value.
    WORD registryId;
    std::string script;
    // The same GUID as the script's 'TypeLib' line, and clsid is the same as its CLSID lines. The
    // script text and these binary forms must change together.
    GUID libid;
    const char* libName;
    const char* libHelp;
    GUID clsid;
    const char* className;
};

// The script's length is given explicitly as sizeof less one, which drops the literal's own NUL. A
// resource with a NUL after its last CR LF would therefore compare unequal.
const Deliverable kTalvik{"TALVIK",
                          RESOURCES_TEST_TALVIK,
                          102,
                          std::string(kTalvikScript, sizeof kTalvikScript - 1),
                          {0x4849AEFA, 0x01EA, 0x4F3D, {0xAE, 0x50, 0xA7, 0x35, 0x6A, 0x29, 0x95, 0xE1}},
                          "TALVIKLib",
                          "TALVIK 1.0 Type Library",
                          {0x858D305F, 0x91DE, 0x4E5F, {0xBF, 0xF8, 0x79, 0x01, 0xC1, 0x9A, 0x77, 0x35}},
                          "M3UMetaStorage"};
const Deliverable kTalmora{"talmora",
                           RESOURCES_TEST_TALMORA,
                           101,
                           std::string(kTalmoraScript, sizeof kTalmoraScript - 1),
                           {0xB90883FD, 0x9931, 0x4E02, {0x9F, 0x72, 0x05, 0xA1, 0x98, 0x62, 0x3F, 0x67}},
                           "TALMORALib",
                           "talmora 1.0 Type Library",
                           {0x10330640, 0x5F7D, 0x4605, {0xAB, 0x3C, 0x3D, 0x5B, 0xDE, 0x78, 0x29, 0x67}},
                           "PLSMetaStorage"};
// Pointers rather than values, so that the test parameter is cheap to copy and PrintTo is the
// overload that prints it.
const Deliverable* const kDeliverables[] = {
    &kTalvik,
    &kTalmora,
};

// Supplies the last part of each test's name. GoogleTest accepts only letters, digits and
// underscores there and wants each name unique, so a module name outside those rules could not be
// used as it stands.
std::string deliverableName(const ::testing::TestParamInfo<const Deliverable*>& info) { return info.param->module; }
// Names the deliverable in a failure's message.
void PrintTo(const Deliverable* deliverable, std::ostream* out) { *out << deliverable->module; }

// An integer carried in a pointer's low word, which must never be dereferenced. RT_STRING itself
// changes type with the UNICODE setting, while this form always suits the A functions.
const LPCSTR kStringType = MAKEINTRESOURCEA(6);    // RT_STRING
const LPCSTR kVersionType = MAKEINTRESOURCEA(16);  // RT_VERSION
// Together with kUnicode this forms the string table's key: 0x0409 followed by 1200, which is
// 0x04B0, gives "040904B0".
const WORD kEnglishUs = 0x0409;
const WORD kUnicode = 1200;

// Copies instead of casting because the offset may be unaligned. A read that would pass the end
// gives 0, so a truncated version block shows up as a zero length, which parseVersionNode refuses.
WORD wordAt(const std::string& bytes, std::size_t offset) {
    std::uint16_t v = 0;
    if (offset + 2 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 2);
    return v;
}
// The 32-bit counterpart of wordAt, with the same 0 for a read past the end. expectFixedVersion
// therefore checks the size first, since several fields are expected to be 0.
DWORD dwordAt(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// A version block's node: its key, its value (text up to the first NUL, or bytes) and the nodes
// below it, each at a 32-bit boundary.
struct VersionNode {
    std::string key;
    // Decides which of the two value fields is filled: text when true, bytes when false. The other
    // one stays empty.
    bool isText = false;
    std::string text;   // ASCII: every text of these blocks is
    std::string bytes;  // a binary value
    std::vector<VersionNode> children;
};

// Rounds up to a multiple of four and leaves a multiple alone: 38 becomes 40, and 40 stays 40.
// Offsets count from the start of the whole block, not of the node, so the padding comes out the
// same at every depth.
std::size_t aligned(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// Reads the 16-bit text at offset up to its NUL, which must come before end; false if it does not
// or a unit is not ASCII. Moves offset past the NUL.
bool readText(const std::string& block, std::size_t& offset, std::size_t end, std::string& text) {
    text.clear();
    // The end is exclusive and a whole unit must fit before it, so an odd last byte is never read
    // as half a character.
    while (offset + 2 <= end) {
        const WORD unit = wordAt(block, offset);
        offset += 2;
        if (unit == 0) return true;
        // Refused before the cast to char, which would otherwise drop the high byte and could make
        // a wrong character look right.
        if (unit > 0x7F) return false;
        text += static_cast<char>(unit);
    }
    // The range ran out before a NUL was met. The text holds what was read so far, but the caller
    // gives up on the node.
    return false;
}

// Reads one node and, recursively, those below it. A node is three 16-bit words (total length,
// value length, type), then the key, the value and the children. The limit is the end of the
// parent, so no child can reach beyond the node that holds it. On false the node may be partly
// filled and must not be used.
bool parseVersionNode(const std::string& block, std::size_t offset, std::size_t limit, VersionNode& node) {
    const std::size_t length = wordAt(block, offset), valueLength = wordAt(block, offset + 2);
    const WORD type = wordAt(block, offset + 4);
    // Six bytes is the header alone. Refusing less also guarantees that the loop over the children
    // moves forward, since it advances by each child's length.
    if (length < 6 || offset + length > limit) return false;
    const std::size_t end = offset + length;
    // For the root, the key "VS_VERSION_INFO" takes 16 units with its NUL, or 32 bytes, so it ends
    // at 38. Alignment moves the value to 40, and its 52 bytes end at 92, where the first child
    // starts.
    std::size_t at = offset + 6;
    if (!readText(block, at, end, node.key)) return false;
    at = aligned(at);
    node.isText = type == 1;
    if (node.isText) {
        // A text value's length counts 16-bit units, its NUL among them.
        const std::size_t valueEnd = at + 2 * valueLength;
        if (valueEnd > end) return false;
        // A separate cursor, because the text may end at a NUL before the declared length does.
        // The node continues from the declared end either way. "1, 0, 0, 1" with its NUL is 11
        // units, thus 22 bytes.
        std::size_t textAt = at;
        if (valueLength > 0 && !readText(block, textAt, valueEnd, node.text)) return false;
        at = valueEnd;
    } else {
        // For a binary value the length counts bytes, not units. The check comes before substr,
        // which would quietly return fewer bytes at the end of the block.
        if (at + valueLength > end) return false;
        node.bytes = block.substr(at, valueLength);
        at += valueLength;
    }
    // The padding after the last child may carry the offset beyond the end of this node, so the
    // loop tests for less than the end and not for equality.
    for (at = aligned(at); at < end; at = aligned(at)) {
        node.children.emplace_back();
        // The reference to the new element is taken afresh on each pass, because adding a sibling
        // may move the earlier ones in memory. The recursive call only grows the new node's own
        // vector.
        if (!parseVersionNode(block, at, end, node.children.back())) return false;
        // The child's length leaves out the padding after it, which the loop's own step adds.
        at += wordAt(block, at);
    }
    return true;
}

struct VersionString {
    std::string key;
    std::string value;
    bool ours = false;  // the text is ours to choose: it only has to be there
};

// Shared by the test that parses the raw block and the one that asks the platform, so both judge a
// string alike. CompanyName must be exactly empty, while LegalCopyright fails only when it is
// empty.
void expectVersionText(const VersionString& expected, const std::string& text) {
    if (expected.ours) {
        EXPECT_NE(text, "") << expected.key;
    } else {
        EXPECT_EQ(text, expected.value) << expected.key;
    }
}

// The project's version, its four numbers as the build gives them.
constexpr unsigned kVersion[4] = {RESOURCES_TEST_VERSION};

// The version as the block's strings write it: "1, 0, 0, 1".
std::string versionText() {
    std::string text;
    // The separator goes before each number except the first, which is recognised by the text
    // still being empty.
    for (unsigned number : kVersion) text += (text.empty() ? "" : ", ") + std::to_string(number);
    return text;
}

// The strings of the block "040904B0", in the order they must stand.
std::vector<VersionString> expectedStrings(const Deliverable& d) {
    const std::string module = d.module;
    // Entries that leave out the third member keep `ours` false and are compared exactly. The raw
    // block test matches this list by position, so the order counts there; the version query test
    // looks each key up by name.
    return {
        {"CompanyName", ""},
        {"FileDescription", module + " Module"},
        {"FileVersion", versionText()},
        {"InternalName", module},
        {"LegalCopyright", "", true},
        {"OriginalFilename", module + ".DLL"},
        {"ProductName", module + " Module"},
        {"ProductVersion", versionText()},
        {"OLESelfRegister", ""},
    };
}

// The fixed part of a version block, as its fields stand in VS_FIXEDFILEINFO.
void expectFixedVersion(const std::string& fixed) {
    // A fatal assertion here leaves only this helper, and the calling test goes on. It still keeps
    // the offsets below from reading missing bytes as zeros.
    ASSERT_EQ(fixed.size(), 52u);
    EXPECT_EQ(dwordAt(fixed, 0), 0xFEEF04BDu);  // signature
    // Each 32-bit half packs two numbers, the first in the high word. Version 1, 0, 0, 1 gives
    // 0x00010000 and 0x00000001. Each number has to fit in 16 bits, or it would spill into its
    // neighbour.
    const DWORD high = kVersion[0] << 16 | kVersion[1], low = kVersion[2] << 16 | kVersion[3];
    EXPECT_EQ(dwordAt(fixed, 8), high);   // file version: major.minor
    EXPECT_EQ(dwordAt(fixed, 12), low);   //   .patch.tweak
    EXPECT_EQ(dwordAt(fixed, 16), high);  // product version
    EXPECT_EQ(dwordAt(fixed, 20), low);
    EXPECT_EQ(dwordAt(fixed, 24), 0x3Fu);  // file flags mask
    EXPECT_EQ(dwordAt(fixed, 28), 0u);     // file flags: not debug, pre-release, patched, private, special
    EXPECT_EQ(dwordAt(fixed, 32), 0x4u);   // VOS__WINDOWS32
    EXPECT_EQ(dwordAt(fixed, 36), 0x2u);   // VFT_DLL
    EXPECT_EQ(dwordAt(fixed, 40), 0u);     // no subtype
    EXPECT_EQ(dwordAt(fixed, 44), 0u);     // file date
    EXPECT_EQ(dwordAt(fixed, 48), 0u);
}

// The deliverable loaded by path, as a COM runtime loads it.
class ResourcesTest : public ::testing::TestWithParam<const Deliverable*> {
protected:
    void SetUp() override {
        // The module stays loaded for the whole test body, since the resource handles and
        // LoadStringA depend on it.
        module_ = LoadLibraryA(GetParam()->path);
        ASSERT_NE(module_, nullptr) << GetParam()->path;
    }
    void TearDown() override {
        // TearDown runs even when SetUp has failed fatally, so the module may still be null here.
        if (module_) FreeLibrary(module_);
    }

    // The resource's bytes; `found` false when the library has no such resource.
    std::string resource(LPCSTR name, LPCSTR type, bool& found) const {
        // Set before any early return, so that a missing resource and one of zero bytes can be
        // told apart: both come back as an empty string.
        found = false;
        HRSRC info = FindResourceA(module_, name, type);
        if (!info) return std::string();
        HGLOBAL data = LoadResource(module_, info);
        // LockResource takes no real lock and needs no release. The pointer leads into the loaded
        // module, so the bytes are copied out and the result does not depend on the module staying
        // loaded.
        const void* bytes = data ? LockResource(data) : nullptr;
        if (!bytes) return std::string();
        found = true;
        return std::string(static_cast<const char*>(bytes), SizeofResource(module_, info));
    }

    HMODULE module_ = nullptr;
};

TEST_P(ResourcesTest, RegistryScriptIsTheScriptFileByteForByte) {
    bool found;
    // The type is a name of its own rather than a number, so it is passed as a plain string while
    // the resource's name is numeric.
    const std::string script = resource(MAKEINTRESOURCEA(GetParam()->registryId), "REGISTRY", found);
    ASSERT_TRUE(found);
    EXPECT_EQ(script, GetParam()->script);
}

TEST_P(ResourcesTest, StringTableHoldsTheModuleNameAsString100Alone) {
    // Strings 96 to 111 form block 7: each a count of 16-bit units and the units.
    bool found;
    // String n stands in block n / 16 + 1 at place n % 16. For 100 that is block 7, place 4,
    // counting from 0.
    const std::string block = resource(MAKEINTRESOURCEA(7), kStringType, found);
    ASSERT_TRUE(found);
    std::size_t at = 0;
    // All sixteen places are walked because the entries vary in length and can only be found one
    // after another. An unused string is a zero count with no units after it.
    for (int id = 96; id < 112; ++id) {
        SCOPED_TRACE(id);
        std::string text;
        const std::size_t count = wordAt(block, at);
        // Checked before the units are read, because wordAt would turn missing ones into NULs. It
        // also catches a block that ends before this entry's count.
        ASSERT_LE(at + 2 + 2 * count, block.size());
        for (std::size_t i = 0; i < count; ++i) text += static_cast<char>(wordAt(block, at + 2 + 2 * i));
        at += 2 + 2 * count;
        EXPECT_EQ(text, id == 100 ? std::string(GetParam()->module) : std::string());
    }
#ifdef _WIN32
    char loaded[64] = {};
    // The return value is the number of characters without the NUL, so 6 for "TALVIK" and 7 for
    // "talmora".
    const int length = LoadStringA(module_, 100, loaded, sizeof loaded);
    EXPECT_EQ(length, static_cast<int>(std::strlen(GetParam()->module)));
    EXPECT_STREQ(loaded, GetParam()->module);
#endif
}

TEST_P(ResourcesTest, VersionBlockHoldsVersion1001AndItsStringsInOrder) {
    bool found;
    const std::string block = resource(MAKEINTRESOURCEA(1), kVersionType, found);
    ASSERT_TRUE(found);
    VersionNode root;
    // The whole tree must parse before anything is compared, since a failed parse leaves nodes
    // half filled.
    ASSERT_TRUE(parseVersionNode(block, 0, block.size(), root));
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    expectFixedVersion(root.bytes);

    // The number of children is asserted at each level before one is taken by index. The two are
    // expected in a fixed order, the strings first and the translation second.
    ASSERT_EQ(root.children.size(), 2u);
    const VersionNode& stringInfo = root.children[0];
    EXPECT_EQ(stringInfo.key, "StringFileInfo");
    ASSERT_EQ(stringInfo.children.size(), 1u);
    const VersionNode& table = stringInfo.children[0];
    EXPECT_EQ(table.key, "040904B0");
    const std::vector<VersionString> expected = expectedStrings(*GetParam());
    ASSERT_EQ(table.children.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const VersionNode& entry = table.children[i];
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(entry.key, expected[i].key);
        EXPECT_TRUE(entry.isText);
        // A string entry is a leaf; a child here would mean that bytes after the value were read
        // as another node.
        EXPECT_TRUE(entry.children.empty());
        expectVersionText(expected[i], entry.text);
    }

    const VersionNode& varInfo = root.children[1];
    EXPECT_EQ(varInfo.key, "VarFileInfo");
    ASSERT_EQ(varInfo.children.size(), 1u);
    EXPECT_EQ(varInfo.children[0].key, "Translation");
    // A binary value of two words, language then code page. It has to agree with the string
    // table's key, since readers use it to build the path to the strings.
    const std::string& translation = varInfo.children[0].bytes;
    ASSERT_EQ(translation.size(), 4u);
    EXPECT_EQ(wordAt(translation, 0), kEnglishUs);
    EXPECT_EQ(wordAt(translation, 2), kUnicode);
}

#ifdef _WIN32
// What the platform's tools see of the same resources (on Windows only: the stand-in has no
// resource enumeration, version queries, LoadString or LoadTypeLib).

std::string typeOrName(LPCSTR id) {
    // A numeric identifier is written as its number after "#", so type 6 becomes "#6". The test
    // must come first, because such a value is no address and reading it as a string would fault.
    return IS_INTRESOURCE(id) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(id)) : std::string(id);
}

// The state shared by the three nested callbacks, passed as their context argument. The outer two
// record the current type and name, and the innermost joins them with a language into one entry.
struct Inventory {
    std::string type, name;            // those being enumerated
    std::vector<std::string> entries;  // type/name/language
};

// Reached once for each language of a resource, so a second language version adds an entry of its
// own. TRUE keeps the enumeration going.
BOOL CALLBACK languageFound(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR context) {
    Inventory& inventory = *reinterpret_cast<Inventory*>(context);
    char hex[8];
    // A 16-bit language takes four hexadecimal digits at most, so with the NUL it fits the buffer:
    // 0x0409 becomes "0409".
    std::snprintf(hex, sizeof hex, "%04X", language);
    inventory.entries.push_back(inventory.type + "/" + inventory.name + "/" + hex);
    return TRUE;
}
BOOL CALLBACK nameFound(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context) {
    Inventory& inventory = *reinterpret_cast<Inventory*>(context);
    // Stored before the inner enumeration starts, because languageFound reads it during that call.
    // The inner call is given the original identifier, not this text form.
    inventory.name = typeOrName(name);
    EnumResourceLanguagesA(module, type, name, languageFound, context);
    return TRUE;
}
BOOL CALLBACK typeFound(HMODULE module, LPSTR type, LONG_PTR context) {
    Inventory& inventory = *reinterpret_cast<Inventory*>(context);
    // Set before the names are enumerated, so that every entry made below this type carries it.
    inventory.type = typeOrName(type);
    EnumResourceNamesA(module, type, nameFound, context);
    return TRUE;
}

TEST_P(ResourcesTest, LibraryHoldsTheFourResourcesInEnglishAndNothingElse) {
    Inventory inventory;
    ASSERT_TRUE(EnumResourceTypesA(module_, typeFound, reinterpret_cast<LONG_PTR>(&inventory)));
    std::vector<std::string> expected = {
        "#6/#7/0409",   // the string table's block of string 100
        "#16/#1/0409",  // the version block
        "REGISTRY/#" + std::to_string(GetParam()->registryId) + "/0409",
        "TYPELIB/#1/0409",
    };
    std::sort(expected.begin(), expected.end());
    // Both lists are sorted, so the order of enumeration does not matter. Comparing them whole
    // makes an extra resource fail as surely as a missing one.
    std::sort(inventory.entries.begin(), inventory.entries.end());
    EXPECT_EQ(inventory.entries, expected);
}

TEST_P(ResourcesTest, VersionToolsReadTheVersionBlock) {
    DWORD ignored = 0;
    // Works from the file's path, not from the loaded module. A size of 0 means failure and has to
    // be ruled out before the buffer is made.
    const DWORD size = GetFileVersionInfoSizeA(GetParam()->path, &ignored);
    ASSERT_NE(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(GetParam()->path, 0, size, info.data()));

    void* value = nullptr;
    UINT length = 0;
    // The path "\" selects the fixed part. Each pointer returned leads into the info buffer, which
    // must therefore outlive its use.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", &value, &length));
    expectFixedVersion(std::string(static_cast<const char*>(value), length));

    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", &value, &length));
    // The length is in bytes here, so 4 means exactly one pair of language and code page.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(static_cast<const WORD*>(value)[0], kEnglishUs);
    EXPECT_EQ(static_cast<const WORD*>(value)[1], kUnicode);

    for (const VersionString& expected : expectedStrings(*GetParam())) {
        SCOPED_TRACE(expected.key);
        const std::string path = "\\StringFileInfo\\040904B0\\" + expected.key;
        // Cleared for each key so that the pointer from the previous query cannot pass for this
        // one's. A null result is read as empty text below.
        value = nullptr;
        ASSERT_TRUE(VerQueryValueA(info.data(), path.c_str(), &value, &length));
        expectVersionText(expected, value ? static_cast<const char*>(value) : "");
    }
}

// The type library, loaded from the deliverable's file as a host or a tool loads it.

std::string narrow(BSTR s) {
    std::string text;
    // SysStringLen gives 0 for a null BSTR, so a missing string becomes an empty one. Each unit is
    // cut to a char, which suits the ASCII names and help texts expected here.
    for (UINT i = 0; i < SysStringLen(s); ++i) text += static_cast<char>(s[i]);
    return text;
}

struct Documentation {
    std::string name, help;
    // Starts at a value the tests do not expect, so a call that leaves it unwritten is noticed
    // where 0 is wanted.
    DWORD helpContext = 0xFFFFFFFF;
    bool helpFile = true;
};

// Works for a type library and for a type description alike, since both offer GetDocumentation
// with the same arguments. MEMBERID_NIL asks about the owner itself. The check does not abort,
// because a fatal assertion cannot be used in a function that returns a value.
template <class T>
Documentation documentation(T* owner, MEMBERID member) {
    BSTR name = nullptr, help = nullptr, file = nullptr;
    Documentation doc;
    EXPECT_EQ(owner->GetDocumentation(member, &name, &help, &doc.helpContext, &file), S_OK);
    doc.name = narrow(name);
    doc.help = narrow(help);
    doc.helpFile = file != nullptr;
    // The caller owns all three strings once the call returns. SysFreeString accepts null, so
    // those that were not supplied need no test.
    SysFreeString(name);
    SysFreeString(help);
    SysFreeString(file);
    return doc;
}

// Separate from ResourcesTest because LoadTypeLib opens the file by itself and no module handle is
// needed.
class TypeLibraryTest : public ::testing::TestWithParam<const Deliverable*> {
protected:
    void SetUp() override {
        std::wstring path;
        // Widened one char at a time without a code page, so the path has to be ASCII.
        for (const char* c = GetParam()->path; *c; ++c) path += static_cast<wchar_t>(*c);
        ASSERT_EQ(LoadTypeLib(path.c_str(), library_.put()), S_OK) << GetParam()->path;
    }

    // A failure is recorded but does not stop the test, since the function returns a value.
    // Callers therefore assert the pointer before they use it.
    ComPtr<ITypeInfo> type(UINT index) {
        ComPtr<ITypeInfo> info;
        EXPECT_EQ(library_->GetTypeInfo(index, info.put()), S_OK);
        return info;
    }

    ComPtr<ITypeLib> library_;
};

// The two interfaces, alike in both libraries.
const IID kIInfoStorage = {0x20328AF3, 0x4B3C, 0x47F5, {0xB8, 0xFC, 0x59, 0x9A, 0x77, 0x7B, 0x58, 0x04}};
const IID kIMetaInfoLoad = {0xBFDFDF14, 0x6DB4, 0x43F6, {0x85, 0xCF, 0x82, 0x87, 0x56, 0xCD, 0x5F, 0xBF}};
// The identifier of the standard OLE type library, in which the base IUnknown is expected to be
// found.
const GUID kStdOle = {0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

TEST_P(TypeLibraryTest, LibraryAttributes) {
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library_->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, GetParam()->libid));
    EXPECT_EQ(attributes->lcid, 0u);
    // The expected system kind depends on the target being built, so it comes from the target's
    // own constants.
    EXPECT_EQ(attributes->syskind, target::kTypeLibrarySystem);
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    // The loader marks a library it read from a file as having a disk image; the library itself
    // is not restricted, not a control library and not hidden.
    EXPECT_EQ(attributes->wLibFlags, LIBFLAG_FHASDISKIMAGE);
    // The attributes belong to the library and are handed back through it; the pointer must not be
    // used after this.
    library_->ReleaseTLibAttr(attributes);

    const Documentation doc = documentation(library_.get(), MEMBERID_NIL);
    EXPECT_EQ(doc.name, GetParam()->libName);
    EXPECT_EQ(doc.help, GetParam()->libHelp);
    EXPECT_EQ(doc.helpContext, 0u);
    EXPECT_FALSE(doc.helpFile);

    ComPtr<ITypeLib2> library2;
    ASSERT_EQ(library_->QueryInterface(IID_ITypeLib2, library2.putVoid()), S_OK);
    BSTR helpString = nullptr, helpDll = nullptr;
    DWORD helpStringContext = 0xFFFFFFFF;
    // The two strings are only freed, not compared; the context number is what is checked.
    ASSERT_EQ(library2->GetDocumentation2(MEMBERID_NIL, 0, &helpString, &helpStringContext, &helpDll), S_OK);
    EXPECT_EQ(helpStringContext, 0u);
    SysFreeString(helpString);
    SysFreeString(helpDll);
}

TEST_P(TypeLibraryTest, TheClassAndItsTwoInterfacesInIndexOrder) {
    const std::string classHelp = std::string(GetParam()->className) + " Class";
    const struct {
        TYPEKIND kind;
        std::string name;
        GUID guid;
        std::string help;
        WORD flags;
    } expected[] = {
        {TKIND_COCLASS, GetParam()->className, GetParam()->clsid, classHelp, TYPEFLAG_FCANCREATE},
        {TKIND_INTERFACE, "IInfoStorage", kIInfoStorage, "IInfoStorage Interface", 0},
        {TKIND_INTERFACE, "IMetaInfoLoad", kIMetaInfoLoad, "IMetaInfoLoad Interface", 0},
    };
    // The indexes 0, 1 and 2 fixed here are the ones the next two tests use to fetch the class and
    // its interfaces.
    ASSERT_EQ(library_->GetTypeInfoCount(), 3u);
    for (UINT index = 0; index < 3; ++index) {
        SCOPED_TRACE(expected[index].name);
        ComPtr<ITypeInfo> info = type(index);
        ASSERT_TRUE(info);
        TYPEATTR* attributes = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
        EXPECT_EQ(attributes->typekind, expected[index].kind);
        EXPECT_TRUE(IsEqualGUID(attributes->guid, expected[index].guid));
        // Compared as a whole, so an additional flag fails too. The class must carry just the flag
        // for being creatable, and the interfaces none.
        EXPECT_EQ(attributes->wTypeFlags, expected[index].flags);
        EXPECT_EQ(attributes->wMajorVerNum, 0);
        EXPECT_EQ(attributes->wMinorVerNum, 0);
        info->ReleaseTypeAttr(attributes);

        const Documentation doc = documentation(info.get(), MEMBERID_NIL);
        EXPECT_EQ(doc.name, expected[index].name);
        EXPECT_EQ(doc.help, expected[index].help);
    }
}

TEST_P(TypeLibraryTest, ClassImplementsIInfoStorageByDefaultThenIMetaInfoLoad) {
    ComPtr<ITypeInfo> coclass = type(0);
    ASSERT_TRUE(coclass);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->cImplTypes, 2);
    coclass->ReleaseTypeAttr(attributes);

    const struct {
        UINT libraryIndex;
        INT flags;
    } expected[] = {{1, IMPLTYPEFLAG_FDEFAULT}, {2, 0}};
    for (UINT i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Starts at -1 because 0 is a valid answer, the one expected for the second interface.
        INT flags = -1;
        ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
        EXPECT_EQ(flags, expected[i].flags);
        // A reference is a handle that means something only to the type description that issued
        // it, so it is resolved through the same coclass.
        HREFTYPE reference = 0;
        ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &reference), S_OK);
        ComPtr<ITypeInfo> implemented;
        ASSERT_EQ(coclass->GetRefTypeInfo(reference, implemented.put()), S_OK);
        ComPtr<ITypeLib> owner;
        UINT index = 0;
        ASSERT_EQ(implemented->GetContainingTypeLib(owner.put(), &index), S_OK);
        // The reference has to lead back into this very library, and the index then tells which of
        // its types it is.
        EXPECT_EQ(owner.get(), library_.get());
        EXPECT_EQ(index, expected[i].libraryIndex);
    }
}

TEST_P(TypeLibraryTest, EachInterfaceDerivesFromIUnknownAndHasOneOperation) {
    const struct {
        UINT index;
        const char* operation;
        const char* parameter;
        VARTYPE parameterType;
        VARTYPE pointee;  // VT_EMPTY: not a pointer
    } expected[] = {
        {1, "SetLocation", "bstrLocation", VT_BSTR, VT_EMPTY},
        {2, "Load", "pMetaInfo", VT_PTR, VT_I4},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.operation);
        ComPtr<ITypeInfo> info = type(e.index);
        ASSERT_TRUE(info);
        TYPEATTR* attributes = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
        EXPECT_EQ(attributes->cFuncs, 1);
        EXPECT_EQ(attributes->cVars, 0);
        EXPECT_EQ(attributes->cImplTypes, 1);
        // The size follows the pointer width: 16 bytes on a 32-bit target and 32 on a 64-bit one.
        EXPECT_EQ(attributes->cbSizeVft, 4 * sizeof(void*));  // IUnknown's three, then its own
        info->ReleaseTypeAttr(attributes);

        // The base: IUnknown in the platform's stdole2.tlb, version 2.0.
        HREFTYPE reference = 0;
        // For an interface, implemented type 0 is the one it derives from.
        ASSERT_EQ(info->GetRefTypeOfImplType(0, &reference), S_OK);
        ComPtr<ITypeInfo> base;
        ASSERT_EQ(info->GetRefTypeInfo(reference, base.put()), S_OK);
        EXPECT_EQ(documentation(base.get(), MEMBERID_NIL).name, "IUnknown");
        ComPtr<ITypeLib> baseLibrary;
        UINT baseIndex = 0;
        ASSERT_EQ(base->GetContainingTypeLib(baseLibrary.put(), &baseIndex), S_OK);
        TLIBATTR* baseAttributes = nullptr;
        ASSERT_EQ(baseLibrary->GetLibAttr(&baseAttributes), S_OK);
        EXPECT_TRUE(IsEqualGUID(baseAttributes->guid, kStdOle));
        EXPECT_EQ(baseAttributes->wMajorVerNum, 2);
        EXPECT_EQ(baseAttributes->wMinorVerNum, 0);
        baseLibrary->ReleaseTLibAttr(baseAttributes);

        FUNCDESC* function = nullptr;
        ASSERT_EQ(info->GetFuncDesc(0, &function), S_OK);
        EXPECT_EQ(function->memid, 0x60010000);
        EXPECT_EQ(function->funckind, FUNC_PUREVIRTUAL);
        EXPECT_EQ(function->invkind, INVOKE_FUNC);
        EXPECT_EQ(function->callconv, CC_STDCALL);
        // The offset in bytes of the fourth slot, right after IUnknown's three: 12 with 32-bit
        // pointers, 24 with 64-bit ones.
        EXPECT_EQ(function->oVft, static_cast<SHORT>(3 * sizeof(void*)));
        EXPECT_EQ(function->elemdescFunc.tdesc.vt, VT_HRESULT);
        EXPECT_EQ(function->wFuncFlags, 0);
        EXPECT_EQ(function->cParamsOpt, 0);
        ASSERT_EQ(function->cParams, 1);
        const ELEMDESC& parameter = function->lprgelemdescParam[0];
        EXPECT_EQ(parameter.tdesc.vt, e.parameterType);
        // The pointed-to description exists only for a pointer type. For VT_BSTR that member of
        // the union must not be followed.
        if (e.pointee != VT_EMPTY) {
            EXPECT_EQ(parameter.tdesc.lptdesc->vt, e.pointee);
        }
        EXPECT_EQ(parameter.paramdesc.wParamFlags, PARAMFLAG_NONE);
        // The parameter above is a reference into this descriptor, so the release has to come
        // after its last use.
        info->ReleaseFuncDesc(function);

        // Found by its member identifier, with its name, its parameter's and its help string.
        BSTR names[3] = {};
        UINT count = 0;
        // There is room for three names though two are expected, the operation's and then its
        // parameter's, so one too many would show in the count.
        ASSERT_EQ(info->GetNames(0x60010000, names, 3, &count), S_OK);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(narrow(names[0]), e.operation);
        EXPECT_EQ(narrow(names[1]), e.parameter);
        SysFreeString(names[0]);
        SysFreeString(names[1]);
        EXPECT_EQ(documentation(info.get(), 0x60010000).help, std::string("method ") + e.operation);
    }
}

// Runs each type library test once per deliverable. It stands inside the Windows section because
// the fixture exists only there.
INSTANTIATE_TEST_SUITE_P(Deliverables, TypeLibraryTest, ::testing::ValuesIn(kDeliverables), deliverableName);
#endif

// Outside the Windows section, so the raw resource tests run on both targets, while the
// enumeration and version query tests join them on Windows.
INSTANTIATE_TEST_SUITE_P(Deliverables, ResourcesTest, ::testing::ValuesIn(kDeliverables), deliverableName);

}  // namespace

// The stand-in's FindResource walk over .res files that are cut short or say more than they hold:
// it finds what a well-formed file holds and never reads outside its input. Each file lies in a
// heap block of exactly its size, so that under AddressSanitizer a read past the end is a failure.
// (Native only: on Windows the loader reads a module's resource section, which no test can feed.)
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/standin/resource_file.h"
#include "platform/win.h"

namespace {

constexpr WORD kRcData = 10;  // RT_RCDATA

std::string dword(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string word(std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }
std::string numberId(WORD id) { return word(0xFFFF) + word(id); }
// A name as .res files hold it: 16-bit units and a NUL.
std::string nameId(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += word(static_cast<unsigned char>(c));
    return out + word(0);
}

// One entry: the two sizes, the type and name, the header's fixed fields (version, flags,
// language 0x0409, version, characteristics), the data, then padding to a DWORD unless cut.
std::string entry(const std::string& type, const std::string& name, const std::string& data, bool padded = true) {
    std::string ids = type + name;
    ids.resize((ids.size() + 3) & ~std::size_t{3}, '\0');
    const std::string fixed = dword(0) + word(0x30) + word(0x0409) + dword(0) + dword(0);
    std::string out = dword(static_cast<std::uint32_t>(data.size())) +
                      dword(static_cast<std::uint32_t>(8 + ids.size() + fixed.size())) + ids + fixed + data;
    if (padded) out.resize((out.size() + 3) & ~std::size_t{3}, '\0');
    return out;
}
std::string rcdata(WORD id, const std::string& data, bool padded = true) {
    return entry(numberId(kRcData), numberId(id), data, padded);
}
// The empty entry that windres puts first.
const std::string kLead = entry(numberId(0), numberId(0), "");

// The two sizes alone, then whatever follows.
std::string sizes(std::uint32_t data, std::uint32_t header, const std::string& rest = "") {
    return dword(data) + dword(header) + rest;
}

struct Found {
    bool found;
    std::string data;
    DWORD error;  // the last error when nothing is found
};

// Looks resource id of RT_RCDATA up in a copy of bytes that ends where the heap block ends.
Found lookUp(const std::string& bytes, WORD id) {
    std::unique_ptr<BYTE[]> file(new BYTE[bytes.size()]);
    std::memcpy(file.get(), bytes.data(), bytes.size());
    SetLastError(ERROR_SUCCESS);
    HRSRC info = standin::findResourceInFile(file.get(), bytes.size(), MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(kRcData));
    if (!info) return {false, "", GetLastError()};
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, info)));
    const DWORD size = SizeofResource(nullptr, info);
    // What is found lies inside the file.
    EXPECT_GE(data, file.get());
    EXPECT_LE(data + size, file.get() + bytes.size());
    return {true, std::string(reinterpret_cast<const char*>(data), size), ERROR_SUCCESS};
}

TEST(ResourceWalk, FindsOnlyWhatLiesInsideTheFile) {
    struct Case {
        const char* what;
        std::string bytes;
        WORD id;
        std::optional<std::string> expected;  // nothing: not found
        DWORD error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    };
    const std::string five = "12345";
    const Case cases[] = {
        {"a well-formed file", kLead + rcdata(1, "one") + rcdata(2, five), 2, five},
        {"after an entry named by a string", kLead + entry(numberId(kRcData), nameId("Named"), "x") + rcdata(3, "z"), 3,
         std::string("z")},
        {"another name of a type the file holds", kLead + rcdata(1, "one"), 2, std::nullopt,
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"an empty file", "", 1, std::nullopt},
        {"fewer bytes than the two sizes", std::string(7, '\0'), 1, std::nullopt},
        // The 38-byte file: the padding after its one entry would move past the end.
        {"the last entry's padding cut off, another asked for", rcdata(1, "abcdef", false), 2, std::nullopt,
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"the last entry's padding cut off, that entry asked for", kLead + rcdata(1, five, false), 1, five},
        {"a few stray bytes after the last entry", kLead + rcdata(1, "one") + "ab", 2, std::nullopt,
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"a header shorter than its fields", kLead + sizes(0, 12, numberId(kRcData)), 1, std::nullopt},
        {"a header longer than the file", kLead + sizes(0, 64, numberId(kRcData) + numberId(1)), 1, std::nullopt},
        {"data longer than the file", kLead + sizes(8, 16, numberId(kRcData) + numberId(1)) + "1234", 1, std::nullopt},
        {"sizes at their largest", kLead + sizes(0xFFFFFFFF, 0xFFFFFFFF, numberId(kRcData) + numberId(1)), 1,
         std::nullopt},
        {"a data size that wraps with the header's", kLead + sizes(0xFFFFFFF0, 0x20, std::string(24, '\0')), 1,
         std::nullopt},
        {"a type name without its NUL inside the header", kLead + sizes(0, 16, nameId("LONG").substr(0, 8)), 1,
         std::nullopt},
        {"a name without its NUL inside the header", kLead + sizes(0, 16, numberId(kRcData) + word('A') + word('B')), 1,
         std::nullopt},
        {"a numbered name cut by the header's end", kLead + sizes(0, 16, nameId("AB") + word(0xFFFF)), 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Found found = lookUp(c.bytes, c.id);
        EXPECT_EQ(found.found, c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(found.data, *c.expected);
        } else {
            EXPECT_EQ(found.error, c.error);
        }
    }
}

// Every cut of a well-formed file: a shorter file finds an entry only if it holds the whole of it.
TEST(ResourceWalk, EveryTruncationStaysInsideItsInput) {
    const std::string file =
        kLead + rcdata(1, "one") + entry(numberId(kRcData), nameId("Named"), "xy") + rcdata(2, "abcdefg");
    const std::size_t secondEnds = file.size() - 1;  // its data ends one byte before the file's padding
    for (std::size_t size = 0; size <= file.size(); ++size) {
        SCOPED_TRACE(size);
        const Found found = lookUp(file.substr(0, size), 2);
        EXPECT_EQ(found.found, size >= secondEnds);
        if (found.found) {
            EXPECT_EQ(found.data, "abcdefg");
        }
    }
}

}  // namespace

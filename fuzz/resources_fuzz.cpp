// The stand-in's walk of a resource file (.res), on any bytes as the program's resources: every
// lookup agrees with a model of the walk of its own, and whatever it finds lies within the file.
//
// The walk: entries follow one another at DWORD-aligned offsets; each begins with its data size
// and header size (at least 16, within the file, the data after it within the file too), then the
// type and the name, each 0xFFFF and a number or a NUL-ended UTF-16 string within the header. The
// first entry whose type and name match is the answer; an entry that breaks a rule ends the walk.
#include <clocale>
#include <cstring>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "platform/win.h"
#include "program_resources.h"

namespace {

struct Id {
    bool number = false;
    WORD value = 0;
    std::u16string text;
};

struct Entry {
    std::size_t header;  // offset of the entry
    std::size_t data;    // offset of its data
    DWORD size;
    Id type, name;
};

DWORD dwordAt(const std::string& f, std::size_t at) {
    DWORD v;
    std::memcpy(&v, f.data() + at, 4);
    return v;
}
WORD wordAt(const std::string& f, std::size_t at) {
    WORD v;
    std::memcpy(&v, f.data() + at, 2);
    return v;
}

std::optional<Id> idAt(const std::string& f, std::size_t& at, std::size_t end) {
    if (end < at + 2) return std::nullopt;
    Id id;
    if (wordAt(f, at) == 0xFFFF) {
        if (end < at + 4) return std::nullopt;
        id.number = true;
        id.value = wordAt(f, at + 2);
        at += 4;
        return id;
    }
    for (;; at += 2) {
        if (end < at + 2) return std::nullopt;
        const char16_t c = wordAt(f, at);
        if (c == 0) break;
        id.text += c;
    }
    at += 2;
    return id;
}

std::vector<Entry> walk(const std::string& f) {
    std::vector<Entry> entries;
    std::size_t at = 0;
    while (at <= f.size() && f.size() - at >= 8) {  // the padding may pass the end
        const DWORD size = dwordAt(f, at), headerSize = dwordAt(f, at + 4);
        if (headerSize < 16 || headerSize > f.size() - at || size > f.size() - at - headerSize) break;
        std::size_t p = at + 8;
        const std::size_t headerEnd = at + headerSize;
        const auto type = idAt(f, p, headerEnd);
        if (!type) break;
        const auto name = idAt(f, p, headerEnd);
        if (!name) break;
        entries.push_back({at, headerEnd, size, *type, *name});
        at += (std::size_t{headerSize} + size + 3) & ~std::size_t{3};
    }
    return entries;
}

char16_t folded(char16_t c) {
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    if (c >= 0xD800 && c < 0xE000) return c;
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    const wint_t lower = utf8 ? towlower_l(c, utf8) : c;
    return lower < 0x10000 ? char16_t(lower) : c;
}

bool sameText(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (folded(a[i]) != folded(b[i])) return false;
    return true;
}

bool matches(const Id& entry, const Id& asked) {
    return entry.number == asked.number &&
           (entry.number ? entry.value == asked.value : sameText(entry.text, asked.text));
}

LPCWSTR asArgument(const Id& id) { return id.number ? MAKEINTRESOURCEW(id.value) : id.text.c_str(); }

// What a caller's argument asks for: a text "#123" asks for the number, its digits read while
// they last (modulo 2^16).
Id asked(const Id& argument) {
    if (argument.number || argument.text.empty() || argument.text[0] != u'#') return argument;
    Id id{true, 0, {}};
    for (std::size_t i = 1; i < argument.text.size() && argument.text[i] >= u'0' && argument.text[i] <= u'9'; ++i)
        id.value = static_cast<WORD>(id.value * 10 + (argument.text[i] - u'0'));
    return id;
}

void checkLookup(const std::string& file, const std::vector<Entry>& entries, const Id& typeArgument,
                 const Id& nameArgument) {
    const Id type = asked(typeArgument), name = asked(nameArgument);
    const Entry* expected = nullptr;
    bool typeSeen = false;
    for (const Entry& e : entries) {
        if (!matches(e.type, type)) continue;
        typeSeen = true;
        if (matches(e.name, name)) {
            expected = &e;
            break;
        }
    }
    SetLastError(0);
    HRSRC found = FindResourceW(nullptr, asArgument(nameArgument), asArgument(typeArgument));
    const unsigned char* base = standin_resources;
    if (!expected) {
        FUZZ_CHECK(found == nullptr, "found an entry the walk does not reach");
        const DWORD error = GetLastError();
        FUZZ_CHECK(
            error == static_cast<DWORD>(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND),
            "not found with last error %u", static_cast<unsigned>(error));
        return;
    }
    FUZZ_CHECK(found != nullptr, "the entry at offset %zu was not found", expected->header);
    const auto* header = reinterpret_cast<const unsigned char*>(found);
    FUZZ_CHECK(header == base + expected->header, "found the entry at offset %td, the walk gives %zu", header - base,
               expected->header);
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, found)));
    const DWORD size = SizeofResource(nullptr, found);
    FUZZ_CHECK(bytes == base + expected->data && size == expected->size,
               "data at %td of %u bytes, the walk gives %zu of %u", bytes - base, static_cast<unsigned>(size),
               expected->data, static_cast<unsigned>(expected->size));
    FUZZ_CHECK(expected->data + size <= file.size(), "the data runs past the file");
}

Id number(WORD n) { return {true, n, {}}; }
Id text(const char16_t* s) { return {false, 0, s}; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kProgramResourceCapacity) return 0;
    const std::string file(reinterpret_cast<const char*>(data), size);
    setProgramResources(file);
    const std::vector<Entry> entries = walk(file);
    // What the entries name, as written and as the readers ask for them, and names none has.
    std::vector<Id> types = {number(6), number(16), text(u"REGISTRY"), text(u"TYPELIB"), text(u"#16")};
    std::vector<Id> names = {number(1), number(101), text(u"registry"), text(u"#101")};
    for (std::size_t i = 0; i < entries.size() && i < 8; ++i) {
        types.push_back(entries[i].type);
        names.push_back(entries[i].name);
    }
    for (const Id& type : types)
        for (const Id& name : names) checkLookup(file, entries, type, name);
    return 0;
}

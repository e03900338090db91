// Resources of loaded libraries. A native library carries the .res file that windres makes from
// its .rc (standin_embed_resources in this directory's CMakeLists.txt links it in as the exported
// symbols standin_resources and standin_resources_size); these routines read it as the platform
// reads a module's resource section.
#include "platform/standin/resource_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "internal.h"

namespace {

// A name or type as a resource file holds it, or as a caller asks for it: a number or a string.
struct ResourceId {
    bool isNumber = false;
    WORD number = 0;
    std::u16string folded;  // compared case-insensitively

    bool matches(const ResourceId& other) const {
        return isNumber == other.isNumber && (isNumber ? number == other.number : folded == other.folded);
    }
};

// What a caller passes: MAKEINTRESOURCE, "#123", or a name.
ResourceId requested(const std::u16string& text, bool integer, WORD number) {
    ResourceId id;
    if (integer) {
        id.isNumber = true;
        id.number = number;
    } else if (!text.empty() && text[0] == u'#') {
        id.isNumber = true;
        for (std::size_t i = 1; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            id.number = static_cast<WORD>(id.number * 10 + (text[i] - u'0'));
    } else {
        id.folded = standin::foldCase(text);
    }
    return id;
}

WORD readWord(const BYTE* p) {
    WORD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
DWORD readDword(const BYTE* p) {
    DWORD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Reads a name or type field at p (within end); moves p past it. False when it runs past end.
bool readId(const BYTE*& p, const BYTE* end, ResourceId& id) {
    if (end - p < 2) return false;
    if (readWord(p) == 0xFFFF) {
        if (end - p < 4) return false;
        id.isNumber = true;
        id.number = readWord(p + 2);
        p += 4;
        return true;
    }
    std::u16string text;
    for (;; p += 2) {
        if (end - p < 2) return false;
        const char16_t c = readWord(p);
        if (c == 0) break;
        text += c;
    }
    p += 2;
    id.folded = standin::foldCase(text);
    return true;
}

struct Entry {
    const BYTE* header;  // the HRSRC
    const BYTE* data;
    DWORD size;
};

// Walks the .res entries: data size, header size, type, name, then the rest of the header. The
// offset never passes the end: the walk stops where fewer than the two sizes remain.
bool findEntry(const BYTE* file, std::size_t fileSize, const ResourceId& type, const ResourceId& name, Entry& found,
               bool& typeSeen) {
    typeSeen = false;
    std::size_t offset = 0;
    while (offset <= fileSize && fileSize - offset >= 8) {  // the last entry's padding may pass the end
        const BYTE* header = file + offset;
        const DWORD dataSize = readDword(header), headerSize = readDword(header + 4);
        if (headerSize < 16 || headerSize > fileSize - offset || dataSize > fileSize - offset - headerSize)
            return false;
        const BYTE* p = header + 8;
        const BYTE* headerEnd = header + headerSize;
        ResourceId entryType, entryName;
        if (!readId(p, headerEnd, entryType) || !readId(p, headerEnd, entryName)) return false;
        if (entryType.matches(type)) {
            typeSeen = true;
            if (entryName.matches(name)) {
                found = Entry{header, headerEnd, dataSize};
                return true;
            }
        }
        // Entries are DWORD-aligned; padding that the end of the file cuts short ends the walk.
        const std::size_t aligned = (std::size_t{headerSize} + dataSize + 3) & ~std::size_t{3};
        offset += std::min(aligned, fileSize - offset);
    }
    return false;
}

HRSRC findInFile(const BYTE* file, std::size_t size, const ResourceId& name, const ResourceId& type) {
    Entry entry;
    bool typeSeen;
    if (!findEntry(file, size, type, name, entry, typeSeen)) {
        SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<BYTE*>(entry.header));
}

HRSRC findResource(HMODULE module, const ResourceId& name, const ResourceId& type) {
    const BYTE* file = nullptr;
    std::size_t size = 0;
    if (!standin::moduleResources(module, file, size)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return findInFile(file, size, name, type);
}

ResourceId fromNarrow(LPCSTR s) {
    const bool integer = IS_INTRESOURCE(s);
    return requested(integer ? std::u16string() : standin::widen(s, CP_ACP), integer,
                     static_cast<WORD>(reinterpret_cast<ULONG_PTR>(s)));
}
ResourceId fromWide(LPCWSTR s) {
    const bool integer = IS_INTRESOURCE(s);
    return requested(integer ? std::u16string() : std::u16string(s), integer,
                     static_cast<WORD>(reinterpret_cast<ULONG_PTR>(s)));
}

}  // namespace

HRSRC standin::findResourceInFile(const BYTE* file, std::size_t size, LPCWSTR name, LPCWSTR type) {
    return findInFile(file, size, fromWide(name), fromWide(type));
}

extern "C" {

// The names are copied to be compared; without memory for them the search fails as the
// platform's routines do, with null and ERROR_NOT_ENOUGH_MEMORY.
HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    try {
        return findResource(module, fromNarrow(name), fromNarrow(type));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}
HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    try {
        return findResource(module, fromWide(name), fromWide(type));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC resource) {
    if (!resource) return nullptr;
    const BYTE* header = reinterpret_cast<const BYTE*>(resource);
    return const_cast<BYTE*>(header + readDword(header + 4));
}

LPVOID WINAPI LockResource(HGLOBAL data) { return data; }  // resources stay where the library holds them

DWORD WINAPI SizeofResource(HMODULE, HRSRC resource) {
    return resource ? readDword(reinterpret_cast<const BYTE*>(resource)) : 0;
}

}  // extern "C"

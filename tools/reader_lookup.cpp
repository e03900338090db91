/*
 * Looks up readers in the registry. findReader walks the subkeys of kTagInfoObjectsKey, tests each
 * one's extension list against the extension wanted, and turns a matching subkey's name into a
 * CLSID. That same name then serves progIdOf, serverOf and classRegistered as the key below
 * HKEY_CLASSES_ROOT\CLSID. A key that cannot be opened gives the same answer as one that is
 * absent: empty text, false or nothing.
 */
#include "tools/reader_lookup.h"

#include <cctype>

#include "platform/com_error.h"
#include "platform/registry_value.h"
#include "platform/text.h"
#include "platform/unique.h"

namespace tool {
namespace {

// A registry key name has at most 255 characters.
constexpr DWORD kKeyNameCapacity = 256;

// std::tolower is defined only for unsigned char values and EOF, so a byte from 0x80 up must not
// reach it as a negative char.
char foldCase(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldCase(a[i]) != foldCase(b[i])) return false;
    return true;
}

// The subkey's name at index; nothing once the enumeration is over or fails.
std::optional<std::string> subkeyName(HKEY parent, DWORD index) {
    char name[kKeyNameCapacity];
    // Goes in as the buffer's size with the terminating null and comes back as the name's length
    // without it.
    DWORD length = kKeyNameCapacity;
    if (RegEnumKeyExA(parent, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return std::nullopt;
    return std::string(name, length);
}

// The REG_SZ value (name null: the default value) of the subkey; empty when it has none.
std::string textValue(HKEY parent, const std::string& subkey, const char* name) {
    UniqueRegKey key;
    if (RegOpenKeyExA(parent, subkey.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return {};
    return registryText(key.get(), name);
}

std::string extensionsOf(HKEY parent, const std::string& subkey) { return textValue(parent, subkey, kExtensionsValue); }

std::optional<CLSID> classIdFrom(const std::string& name) {
    try {
        UniqueBstr wide = bstrFromNarrow(name.c_str());
        CLSID clsid;
        if (SUCCEEDED(CLSIDFromString(wide.get(), &clsid))) return clsid;
    } catch (const ComError&) {
        // a name that cannot be converted names no class
    }
    return std::nullopt;
}

}  // namespace

std::string extensionOf(const std::string& path) {
    const std::size_t folderEnd = path.find_last_of("/\\");
    const std::size_t nameStart = folderEnd == std::string::npos ? 0 : folderEnd + 1;
    const std::size_t dot = path.rfind('.');
    // In "a.b/list" the last dot, at 1, lies before the name's start at 4 and belongs to the
    // folder; "list." has nothing after its dot. Both give no extension.
    if (dot == std::string::npos || dot < nameStart || dot + 1 == path.size()) return {};
    return path.substr(dot);
}

bool listsExtension(const std::string& list, const std::string& extension) {
    // An empty extension would otherwise match an empty item, such as the one in ".m3u;;.pls".
    if (extension.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = list.find(';', start);
        // For the last item end is npos, and substr cuts the huge count to the rest of the list.
        // Items are not trimmed, so a blank after ';' keeps an item from matching.
        if (sameIgnoringCase(list.substr(start, end - start), extension)) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

std::string progIdOf(const std::string& classKeyName) {
    return textValue(HKEY_CLASSES_ROOT, "CLSID\\" + classKeyName + "\\ProgID", nullptr);
}

std::string serverOf(const std::string& classKeyName) {
    return textValue(HKEY_CLASSES_ROOT, "CLSID\\" + classKeyName + "\\InprocServer32", nullptr);
}

bool classRegistered(const std::string& classKeyName) {
    UniqueRegKey key;
    return RegOpenKeyExA(HKEY_CLASSES_ROOT, ("CLSID\\" + classKeyName).c_str(), 0, KEY_READ, key.put()) ==
           ERROR_SUCCESS;
}

#ifdef _WIN32
REGSAM otherView() {
    if (sizeof(void*) == 8) return KEY_WOW64_32KEY;
    BOOL wow64 = FALSE;
    // A 32-bit process has a second view only under WOW64, on 64-bit Windows; a failed call counts
    // as none.
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? KEY_WOW64_64KEY : 0;
}
#else
REGSAM otherView() { return 0; }
#endif

std::optional<Reader> findReader(const std::string& extension, REGSAM view) {
    UniqueRegKey classes;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTagInfoObjectsKey, 0, KEY_READ | view, classes.put()) != ERROR_SUCCESS)
        return std::nullopt;
    for (DWORD index = 0;; ++index) {
        const std::optional<std::string> name = subkeyName(classes.get(), index);
        if (!name) return std::nullopt;
        if (!listsExtension(extensionsOf(classes.get(), *name), extension)) continue;
        if (const std::optional<CLSID> clsid = classIdFrom(*name)) return Reader{*clsid, *name};
    }
}

}  // namespace tool

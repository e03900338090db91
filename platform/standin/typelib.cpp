// Type libraries: what the registration of a module's type library needs from its TYPELIB resource
// (the library's identifier, version, locale, target system, flags and help string, read from the
// header of the MSFT form that the IDL compiler writes), and the library's registry entries below
// HKEY_CLASSES_ROOT\TypeLib, as the platform writes them:
//     TypeLib\{LIBID}\1.0                default: the help string, or the library's name without one
//     TypeLib\{LIBID}\1.0\0\win32        default: the full path of the file holding the library
//     TypeLib\{LIBID}\1.0\FLAGS          default: the library flags, in decimal
//     TypeLib\{LIBID}\1.0\HELPDIR        default: the folder of that file
// (version and locale in hexadecimal). Interfaces get no Interface\{IID} entries: the platform writes
// those only for automation and dual interfaces, which the library's are not.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "internal.h"

namespace {

// ---- the MSFT header ----

struct LibraryAttributes {
    GUID libId{};
    WORD major = 0;
    WORD minor = 0;
    LCID lcid = 0;
    SYSKIND system = SYS_WIN32;
    WORD flags = 0;
    std::u16string helpString;  // the name when the library has no help string
};

constexpr DWORD kMsftMagic = 0x5446534D;  // "MSFT"
constexpr std::size_t kHeaderSize = 0x54;
constexpr DWORD kHasHelpStringDll = 0x100;  // a further offset follows the type-info offsets
constexpr std::size_t kSegmentSize = 16;    // offset, length and two reserved words
constexpr int kGuidSegment = 5;
constexpr int kNameSegment = 7;
constexpr int kStringSegment = 8;
constexpr int kSegments = 15;

class TypeLibraryReader {
public:
    TypeLibraryReader(const BYTE* data, std::size_t size) noexcept : data_(data), size_(size) {}

    bool read(LibraryAttributes& library) const {
        DWORD magic, varFlags, version, flags, typeInfos, helpString, nameOffset, guidOffset, lcid;
        if (!dword(0x00, magic) || magic != kMsftMagic || !dword(0x08, guidOffset) || !dword(0x10, lcid) ||
            !dword(0x14, varFlags) || !dword(0x18, version) || !dword(0x1C, flags) || !dword(0x20, typeInfos) ||
            !dword(0x24, helpString) || !dword(0x38, nameOffset))
            return false;
        if (typeInfos > size_ / 4) return false;
        const std::size_t segments =
            kHeaderSize + 4 * std::size_t{typeInfos} + ((varFlags & kHasHelpStringDll) ? 4 : 0);
        std::size_t guids, names, strings, guidsSize, namesSize, stringsSize;
        if (!segment(segments, kGuidSegment, guids, guidsSize) || !segment(segments, kNameSegment, names, namesSize) ||
            !segment(segments, kStringSegment, strings, stringsSize))
            return false;
        if (guidOffset > guidsSize || guidsSize - guidOffset < sizeof(GUID)) return false;
        std::memcpy(&library.libId, data_ + guids + guidOffset, sizeof(GUID));
        library.major = static_cast<WORD>(version & 0xFFFF);
        library.minor = static_cast<WORD>(version >> 16);
        library.lcid = lcid;
        library.system = static_cast<SYSKIND>(varFlags & 0xF);
        library.flags = static_cast<WORD>(flags);
        if (helpString != 0xFFFFFFFF) return text(strings, stringsSize, helpString, library.helpString);
        // A name: hash reference, next in hash chain, then its length in the low byte, then the text.
        if (nameOffset > namesSize || namesSize - nameOffset < 12) return false;
        const std::size_t length = data_[names + nameOffset + 8];
        if (namesSize - nameOffset - 12 < length) return false;
        library.helpString = widenBytes(data_ + names + nameOffset + 12, length);
        return true;
    }

private:
    bool dword(std::size_t offset, DWORD& value) const noexcept {
        if (offset > size_ || size_ - offset < 4) return false;
        std::memcpy(&value, data_ + offset, 4);
        return true;
    }
    // Where the segment lies within the data; false when it is absent or runs past the end.
    bool segment(std::size_t directory, int index, std::size_t& offset, std::size_t& length) const noexcept {
        DWORD start, bytes;
        const std::size_t at = directory + kSegmentSize * static_cast<std::size_t>(index);
        if (index >= kSegments || !dword(at, start) || !dword(at + 4, bytes)) return false;
        if (start == 0xFFFFFFFF || start > size_ || size_ - start < bytes) return false;
        offset = start;
        length = bytes;
        return true;
    }
    // A string of the string segment: its length in a 16-bit word, then the text.
    bool text(std::size_t strings, std::size_t stringsSize, DWORD at, std::u16string& out) const {
        if (at > stringsSize || stringsSize - at < 2) return false;
        WORD length;
        std::memcpy(&length, data_ + strings + at, 2);
        if (stringsSize - at - 2 < length) return false;
        out = widenBytes(data_ + strings + at + 2, length);
        return true;
    }
    static std::u16string widenBytes(const BYTE* bytes, std::size_t length) {
        return standin::widen(std::string(reinterpret_cast<const char*>(bytes), length).c_str(), CP_ACP);
    }

    const BYTE* data_;
    std::size_t size_;
};

// ---- the registry entries ----

std::u16string hex(DWORD value) {
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string out;
    do {
        out.insert(out.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value);
    return out;
}

std::u16string versionKey(REFGUID libId, WORD major, WORD minor) {
    OLECHAR text[39];
    standin::formatGuid(libId, text);
    return u"TypeLib\\" + std::u16string(text) + u"\\" + hex(major) + u"." + hex(minor);
}

std::u16string decimal(DWORD value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// The folder of a file's full path, without a separator at its end (but the root's own).
std::u16string folderOf(const std::u16string& path) {
    const std::size_t separator = path.find_last_of(u"/\\");
    if (separator == std::u16string::npos) return std::u16string();
    return path.substr(0, separator == 0 ? 1 : separator);
}

const char16_t* systemName(SYSKIND system) noexcept {
    switch (system) {
    case SYS_WIN16: return u"win16";
    case SYS_WIN32: return u"win32";
    case SYS_MAC: return u"mac";
    case SYS_WIN64: return u"win64";
    }
    return nullptr;
}

LSTATUS setDefault(HKEY parent, const std::u16string& subKey, const std::u16string& text) {
    UniqueRegKey key;
    if (LSTATUS status = RegCreateKeyExW(parent, subKey.empty() ? nullptr : subKey.c_str(), 0, nullptr,
                                         REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.put(), nullptr))
        return status;
    return RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

bool hasSubkeys(HKEY key) {
    char16_t name[256];
    DWORD length = 256;
    return RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Whether a version key still holds a locale's registration: a subkey besides FLAGS and HELPDIR.
bool holdsLocale(HKEY version) {
    for (DWORD index = 0;; ++index) {
        char16_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(version, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return false;
        const std::u16string folded = standin::foldCase(std::u16string(name, length));
        if (folded != standin::foldCase(std::u16string(u"FLAGS")) &&
            folded != standin::foldCase(std::u16string(u"HELPDIR")))
            return true;
    }
}

// Deletes parent\subKey if it is there and empty of subkeys; an absent key is no failure.
LSTATUS deleteIfEmpty(HKEY parent, const std::u16string& subKey) {
    UniqueRegKey key;
    LSTATUS status = RegOpenKeyExW(parent, subKey.c_str(), 0, KEY_READ, key.put());
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    if (hasSubkeys(key.get())) return ERROR_SUCCESS;
    key.reset();
    status = RegDeleteKeyW(parent, subKey.c_str());
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

// What the platform's UnRegisterTypeLib answers when the registered file cannot be loaded
// (TYPE_E_INVALIDSTATE, observed under Wine 8).
constexpr HRESULT kInvalidState = static_cast<HRESULT>(0x80028029);

bool fileCanBeRead(const std::u16string& path) {
    const int descriptor = open(standin::toUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    close(descriptor);
    return true;
}

HRESULT registryFailure(LSTATUS status) noexcept {
    return status == ERROR_OUTOFMEMORY || status == ERROR_NOT_ENOUGH_MEMORY ? E_OUTOFMEMORY : TYPE_E_REGISTRYACCESS;
}

}  // namespace

namespace standin {

// Registers the type library that module carries as its resource TYPELIB 1, for the module's file.
HRESULT registerTypeLibrary(HMODULE module) noexcept {
    try {
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), u"TYPELIB");
        const BYTE* data = found ? static_cast<const BYTE*>(LockResource(LoadResource(module, found))) : nullptr;
        LibraryAttributes library;
        if (!data || !TypeLibraryReader(data, SizeofResource(module, found)).read(library))
            return TYPE_E_CANTLOADLIBRARY;
        const char16_t* system = systemName(library.system);
        if (!system) return TYPE_E_CANTLOADLIBRARY;

        char16_t buffer[4096];
        const DWORD length = GetModuleFileNameW(module, buffer, 4096);
        if (length == 0 || length >= 4096) return TYPE_E_CANTLOADLIBRARY;
        const std::u16string path(buffer, length);

        UniqueRegKey version;
        const std::u16string versionPath = versionKey(library.libId, library.major, library.minor);
        LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, versionPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_ALL_ACCESS, nullptr, version.put(), nullptr);
        if (!status) status = setDefault(version.get(), u"", library.helpString);
        if (!status) status = setDefault(version.get(), hex(library.lcid) + u"\\" + system, path);
        if (!status) status = setDefault(version.get(), u"FLAGS", decimal(library.flags));
        if (!status) status = setDefault(version.get(), u"HELPDIR", folderOf(path));
        if (status) return registryFailure(status);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace standin

extern "C" {

HRESULT WINAPI QueryPathOfRegTypeLib(REFGUID libId, WORD major, WORD minor, LCID lcid, BSTR* path) {
    if (!path) return E_INVALIDARG;
    *path = nullptr;
    try {
        const std::u16string version = versionKey(libId, major, minor);
        for (LCID locale : {lcid, LCID{0}}) {
            std::u16string file;
            if (standin::readClassesDefault(version + u"\\" + hex(locale) + u"\\win32", file)) {
                *path = SysAllocStringLen(file.data(), static_cast<UINT>(file.size()));
                return *path ? S_OK : E_OUTOFMEMORY;
            }
            if (locale == 0) break;
        }
        return TYPE_E_LIBNOTREGISTERED;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT WINAPI UnRegisterTypeLib(REFGUID libId, WORD major, WORD minor, LCID lcid, SYSKIND system) {
    const char16_t* systemKey = systemName(system);
    if (!systemKey) return E_INVALIDARG;
    try {
        const std::u16string versionPath = versionKey(libId, major, minor);
        const std::u16string locale = hex(lcid);
        UniqueRegKey version;
        LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, versionPath.c_str(), 0, KEY_ALL_ACCESS, version.put());
        if (status == ERROR_FILE_NOT_FOUND) return E_INVALIDARG;  // not registered
        if (status != ERROR_SUCCESS) return registryFailure(status);
        // The platform loads the registered file to unregister it: a file gone since changes nothing.
        std::u16string file;
        if (standin::readClassesDefault(versionPath + u"\\" + locale + u"\\" + systemKey, file) && !fileCanBeRead(file))
            return kInvalidState;
        {
            UniqueRegKey localeKey;
            status = RegOpenKeyExW(version.get(), locale.c_str(), 0, KEY_ALL_ACCESS, localeKey.put());
            if (status == ERROR_FILE_NOT_FOUND) return E_INVALIDARG;  // not registered for this locale
            if (status != ERROR_SUCCESS) return registryFailure(status);
            status = RegDeleteKeyW(localeKey.get(), systemKey);
            if (status == ERROR_FILE_NOT_FOUND) return E_INVALIDARG;  // nor for this system
            if (status != ERROR_SUCCESS) return registryFailure(status);
        }
        if ((status = deleteIfEmpty(version.get(), locale))) return registryFailure(status);
        // The version's own entries go with the last locale registered there.
        if (!holdsLocale(version.get())) {
            for (const char16_t* entry : {u"FLAGS", u"HELPDIR"})
                if ((status = deleteIfEmpty(version.get(), entry))) return registryFailure(status);
            version.reset();
            if ((status = deleteIfEmpty(HKEY_CLASSES_ROOT, versionPath))) return registryFailure(status);
            const std::u16string libraryPath = versionPath.substr(0, versionPath.rfind(u'\\'));
            if ((status = deleteIfEmpty(HKEY_CLASSES_ROOT, libraryPath))) return registryFailure(status);
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // extern "C"

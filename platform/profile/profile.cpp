// The platform's two profile-reading calls, answered from one reading of one section. No failure
// escapes: a file that cannot be read or held reads as a missing one.
#include "platform/profile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "profile_file.h"
#include "profile_text.h"

namespace profile {

namespace {

using detail::SectionKeys;

// The keys of the first section of this folded name in the file; null when no regular file is
// there or it cannot be read.
std::unique_ptr<SectionKeys> readSection(LPCSTR fileName, const std::string& foldedSection) {
    auto keys = std::make_unique<SectionKeys>();
    detail::SectionReader reader(foldedSection, *keys);
    if (!detail::readRegularFile(detail::locateProfile(fileName), reader)) return nullptr;
    reader.finish();
    return keys;
}

// The default as the platform gives it back: null reads as empty; trailing spaces go (but never
// the first character), then one pair of enclosing quotes.
std::string_view defaultText(LPCSTR defaultValue) noexcept {
    if (defaultValue == nullptr) return {};
    std::string_view text(defaultValue);
    while (text.size() > 1 && text.back() == ' ') text.remove_suffix(1);
    return detail::unquote(text);
}

DWORD copyOut(std::string_view text, LPSTR buffer, DWORD capacity) noexcept {
    if (buffer == nullptr || capacity == 0) return 0;
    const std::size_t copied = std::min<std::size_t>(text.size(), capacity - 1);
    if (copied != 0) std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
    return static_cast<DWORD>(copied);
}

int digitValue(char c, unsigned base) noexcept {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    return digit >= 0 && static_cast<unsigned>(digit) < base ? digit : -1;
}

// The base that a prefix "0x", "0o" or "0b" names (lower case only), consumed; else 10.
unsigned readBase(std::string_view& text) noexcept {
    if (text.size() < 2 || text[0] != '0') return 10;
    unsigned base = 10;
    switch (text[1]) {
    case 'x': base = 16; break;
    case 'o': base = 8; break;
    case 'b': base = 2; break;
    default: return 10;
    }
    text.remove_prefix(2);
    return base;
}

// The integer as the platform reads it: control characters and blanks skipped, an optional
// sign, an optional base prefix, then as many digits as there are, all modulo 2^32.
UINT readInteger(std::string_view text) noexcept {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    const unsigned base = readBase(text);
    std::uint32_t value = 0;
    for (int digit; !text.empty() && (digit = digitValue(text.front(), base)) >= 0; text.remove_prefix(1))
        value = value * base + static_cast<std::uint32_t>(digit);
    return negative ? 0u - value : value;
}

std::string_view nameOf(LPCSTR name) noexcept { return name ? detail::trimBlanks(name) : std::string_view(); }

}  // namespace

Section::Section(LPCSTR fileName, LPCSTR sectionName) noexcept {
    try {
        fileName_ = fileName ? fileName : "";
        section_ = detail::foldName(nameOf(sectionName));
        if (sectionName) keys_ = readSection(fileName, section_);
    } catch (...) {
        // the section could not be held in memory: as if the file were missing
        keys_.reset();
    }
}

Section::~Section() = default;

bool Section::isFor(LPCSTR section, LPCSTR fileName) const noexcept {
    return section != nullptr && detail::isNamed(nameOf(section), section_) &&
           fileName_ == std::string_view(fileName ? fileName : "");
}

bool Section::find(LPCSTR key, const char*& value, std::size_t& size) const noexcept {
    if (!keys_ || key == nullptr) return false;
    try {
        std::string_view found;
        if (!keys_->find(detail::foldName(nameOf(key)), found)) return false;
        value = found.data();
        size = found.size();
        return true;
    } catch (...) {
        // the name asked for could not be held in memory: as if it were missing
        return false;
    }
}

UINT Section::GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) const noexcept {
    if (section == nullptr || key == nullptr) return static_cast<UINT>(defaultValue);
    if (!isFor(section, fileName)) return Section(fileName, section).readInt(key, defaultValue);
    return readInt(key, defaultValue);
}

DWORD Section::GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD capacity,
                                        LPCSTR fileName) const noexcept {
    // enumerating sections or keys is not offered
    if (section == nullptr || key == nullptr) return copyOut({}, buffer, capacity);
    if (!isFor(section, fileName)) return Section(fileName, section).readString(key, defaultValue, buffer, capacity);
    return readString(key, defaultValue, buffer, capacity);
}

UINT Section::readInt(LPCSTR key, INT defaultValue) const noexcept {
    const char* value = nullptr;
    std::size_t size = 0;
    // an empty value reads as the default, not as 0
    if (find(key, value, size) && size != 0) return readInteger({value, size});
    return static_cast<UINT>(defaultValue);
}

DWORD Section::readString(LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD capacity) const noexcept {
    const char* value = nullptr;
    std::size_t size = 0;
    if (find(key, value, size)) return copyOut({value, size}, buffer, capacity);
    return copyOut(defaultText(defaultValue), buffer, capacity);
}

UINT Section::nextNumberedKey(LPCSTR prefix, UINT after) const noexcept {
    if (!keys_ || prefix == nullptr) return 0;
    try {
        return keys_->nextNumbered(detail::foldName(prefix), after);
    } catch (...) {
        return 0;
    }
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
    if (section == nullptr || key == nullptr) return static_cast<UINT>(defaultValue);
    return Section(fileName, section).readInt(key, defaultValue);
}

DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD capacity,
                                      LPCSTR fileName) {
    if (section == nullptr || key == nullptr) return copyOut({}, buffer, capacity);
    return Section(fileName, section).readString(key, defaultValue, buffer, capacity);
}

}  // namespace profile

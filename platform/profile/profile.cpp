// The platform's two profile-reading calls, answered from the parsed file that the cache keeps.
// No failure escapes: a file that cannot be read or held reads as a missing one.
#include "platform/profile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "profile_cache.h"
#include "profile_file.h"
#include "profile_text.h"

namespace profile {

namespace {

using detail::ParsedProfile;

detail::ProfileCache& cache() {
    static detail::ProfileCache instance;
    return instance;
}

// A value found in a file, and the parsed file that holds its text.
struct FoundValue {
    std::shared_ptr<const ParsedProfile> file;
    std::string_view text;
};

// Nothing when section or key is null: enumerating sections or keys is not offered.
std::optional<FoundValue> findValue(LPCSTR section, LPCSTR key, LPCSTR fileName) {
    if (section == nullptr || key == nullptr) return std::nullopt;
    FoundValue found;
    found.file = cache().current(detail::locateProfile(fileName));
    if (!found.file || !found.file->find(section, key, found.text)) return std::nullopt;
    return found;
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

}  // namespace

UINT WINAPI GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
    try {
        const std::optional<FoundValue> found = findValue(section, key, fileName);
        // an empty value reads as the default, not as 0
        if (found && !found->text.empty()) return readInteger(found->text);
    } catch (...) {
        // the file could not be held in memory: as if it were missing
    }
    return static_cast<UINT>(defaultValue);
}

DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                                      DWORD capacity, LPCSTR fileName) {
    // enumerating sections or keys is not offered
    if (section == nullptr || key == nullptr) return copyOut({}, buffer, capacity);
    try {
        if (const std::optional<FoundValue> found = findValue(section, key, fileName))
            return copyOut(found->text, buffer, capacity);
    } catch (...) {
        // the file could not be held in memory: as if it were missing
    }
    return copyOut(defaultText(defaultValue), buffer, capacity);
}

}  // namespace profile

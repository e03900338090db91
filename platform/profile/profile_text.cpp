#include "profile_text.h"

#include <climits>

#include "platform/win.h"

namespace profile::detail {

namespace {

constexpr char kComment = ';';
constexpr char kSectionOpen = '[';
constexpr char kSectionClose = ']';
constexpr char kAssign = '=';

bool isLineEnd(char c) noexcept { return c == '\n' || c == '\r'; }

// Lead bytes of the ANSI code page, which is fixed for the life of the process.
class LeadBytes {
public:
    LeadBytes() noexcept {
        for (unsigned byte = 0x80; byte <= 0xFF; ++byte)
            lead_[byte] = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(byte)) != FALSE;
    }
    bool operator()(char c) const noexcept { return lead_[static_cast<unsigned char>(c)]; }

private:
    bool lead_[256] = {};
};

bool isLeadByte(char c) noexcept {
    static const LeadBytes leadBytes;
    return leadBytes(c);
}

// The byte at i with ASCII letters in lower case, unless it is the second byte of a double-byte
// character: two characters that differ only in an ASCII-looking trail byte are different names.
char foldedAt(std::string_view name, std::size_t i) noexcept {
    const char c = name[i];
    if (c < 'A' || c > 'Z') return c;
    std::size_t leads = 0;
    while (leads < i && isLeadByte(name[i - 1 - leads])) ++leads;
    // an odd run of lead bytes before c makes c a trail byte
    if (leads % 2 == 1) return c;
    return static_cast<char>(c - 'A' + 'a');
}

// The byte-order marks of UTF-16, as the first two bytes of a file.
enum class Utf16 { none, littleEndian, bigEndian };

Utf16 utf16Order(const std::string& bytes) noexcept {
    if (bytes.size() < 2) return Utf16::none;
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (first == 0xFF && second == 0xFE) return Utf16::littleEndian;
    if (first == 0xFE && second == 0xFF) return Utf16::bigEndian;
    return Utf16::none;
}

// The code units after the byte-order mark; an odd last byte is read as if a zero byte followed.
std::basic_string<WCHAR> utf16Units(const std::string& bytes, Utf16 order) {
    const auto byteAt = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
    std::basic_string<WCHAR> units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        const unsigned first = byteAt(i);
        const unsigned second = byteAt(i + 1);
        units.push_back(static_cast<WCHAR>(order == Utf16::littleEndian ? first | second << 8 : first << 8 | second));
    }
    return units;
}

// The units in the ANSI code page, characters it lacks replaced as the platform replaces them.
// Text that cannot be converted reads as an empty file.
std::string ansiText(const std::basic_string<WCHAR>& units) {
    if (units.empty() || units.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int count = static_cast<int>(units.size());
    const int size = WideCharToMultiByte(CP_ACP, 0, units.data(), count, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, units.data(), count, &text[0], size, nullptr, nullptr) != size) return {};
    return text;
}

}  // namespace

bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view trimBlanks(std::string_view s) noexcept {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view unquote(std::string_view s) noexcept {
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

std::size_t NameHash::operator()(std::string_view name) const noexcept {
    // FNV-1a over the case-folded bytes.
    std::size_t hash = 2166136261u;
    for (std::size_t i = 0; i < name.size(); ++i)
        hash = (hash ^ static_cast<unsigned char>(foldedAt(name, i))) * 16777619u;
    return hash;
}

bool NameEqual::operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldedAt(a, i) != foldedAt(b, i)) return false;
    return true;
}

std::string profileText(std::string bytes) {
    const Utf16 order = utf16Order(bytes);
    if (order == Utf16::none) return bytes;
    return ansiText(utf16Units(bytes, order));
}

ParsedProfile::ParsedProfile(std::string bytes) : text_(profileText(std::move(bytes))) { parseLines(); }

bool ParsedProfile::find(std::string_view section, std::string_view key, std::string_view& value) const {
    const auto keys = sections_.find(trimBlanks(section));
    if (keys == sections_.end()) return false;
    const auto entry = keys->second.find(trimBlanks(key));
    if (entry == keys->second.end()) return false;
    value = entry->second;
    return true;
}

void ParsedProfile::parseLines() {
    // Keys before the first section header belong to a section without a name.
    Keys* current = openSection({});
    const std::string_view text = text_;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && !isLineEnd(text[end])) ++end;
        parseLine(text.substr(start, end - start), current);
        start = end + 1;
    }
}

void ParsedProfile::parseLine(std::string_view line, Keys*& current) {
    line = trimBlanks(line);
    if (line.empty() || line.front() == kComment) return;
    const std::size_t close = line.rfind(kSectionClose);
    if (line.front() == kSectionOpen && close != std::string_view::npos) {
        current = openSection(trimBlanks(line.substr(1, close - 1)));
        return;
    }
    const std::size_t assign = line.find(kAssign);
    // a line without '=' holds no key
    if (assign == std::string_view::npos || current == nullptr) return;
    addKey(*current, trimBlanks(line.substr(0, assign)), line.substr(assign + 1));
}

ParsedProfile::Keys* ParsedProfile::openSection(std::string_view name) {
    const auto [section, added] = sections_.try_emplace(name);
    // a section seen before keeps its keys; the keys under a repeated header are not read
    return added ? &section->second : nullptr;
}

void ParsedProfile::addKey(Keys& keys, std::string_view name, std::string_view value) {
    value = unquote(trimBlanks(value));
    // a NUL byte ends the value
    value = value.substr(0, value.find('\0'));
    keys.try_emplace(name, value);
}

}  // namespace profile::detail

// The profile syntax: how a file's bytes become text, lines, sections, keys and values, and how
// names compare.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace profile::detail {

// Blanks around names and values: space, tab, vertical tab, form feed. CR and LF end lines.
bool isBlank(char c) noexcept;
std::string_view trimBlanks(std::string_view s) noexcept;
// Without one pair of matching enclosing quotes, single or double, if it has them.
std::string_view unquote(std::string_view s) noexcept;

// Section and key names compare without regard to ASCII case.
struct NameHash {
    std::size_t operator()(std::string_view name) const noexcept;
};
struct NameEqual {
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

// A file's bytes as text in the ANSI code page: a UTF-16 file (little- or big-endian, known by
// its byte-order mark) is converted; any other file is taken as it is, a UTF-8 byte-order mark
// included.
std::string profileText(std::string bytes);

// One profile file, parsed. Names and values are views into the text it keeps, so it is never
// copied or moved.
class ParsedProfile {
public:
    explicit ParsedProfile(std::string bytes);
    ParsedProfile(const ParsedProfile&) = delete;
    ParsedProfile& operator=(const ParsedProfile&) = delete;

    // The value of key in section: the first such key in the first such section. Blanks around
    // the names asked for do not count.
    bool find(std::string_view section, std::string_view key, std::string_view& value) const;

private:
    using Keys = std::unordered_map<std::string_view, std::string_view, NameHash, NameEqual>;

    void parseLines();
    void parseLine(std::string_view line, Keys*& current);
    Keys* openSection(std::string_view name);
    static void addKey(Keys& keys, std::string_view name, std::string_view value);

    std::string text_;
    std::unordered_map<std::string_view, Keys, NameHash, NameEqual> sections_;
};

}  // namespace profile::detail

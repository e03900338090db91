// The values a host takes from a reader's calls: a COM string as it arrived and an AddTrack key,
// kept in forms that compare and print, so that a test can state what it expects in one line and
// the tool can print what it was given.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/win.h"

namespace host {

// Appends one character in UTF-8; a lone surrogate goes as its own three bytes.
void appendUtf8(std::string& out, char32_t c);

// A COM string as it arrived: a null BSTR, or the SysStringLen code units it held (embedded NULs
// included). Tests write the text in UTF-8; it prints in UTF-8 too.
class Text {
public:
    Text() noexcept = default;  // the null BSTR
    Text(const char* utf8);     // NOLINT: implicit, so that tests can write "a"
    Text(const std::string& utf8);
    static Text fromBstr(BSTR s);
    static Text fromUnits(std::u16string units);

    bool isNull() const noexcept { return null_; }
    const std::u16string& units() const noexcept { return units_; }
    UINT length() const noexcept { return static_cast<UINT>(units_.size()); }
    std::string utf8() const;

    friend bool operator==(const Text& a, const Text& b) { return a.null_ == b.null_ && a.units_ == b.units_; }
    friend bool operator!=(const Text& a, const Text& b) { return !(a == b); }

private:
    bool null_ = true;
    std::u16string units_;
};

// The key of an AddTrack call as it arrived: VT_I4 with its number (M3U) or VT_BSTR with its
// text (PLS); any other type is kept by its type alone.
class Key {
public:
    Key() noexcept = default;                                  // VT_EMPTY
    Key(int number) noexcept : vt_(VT_I4), number_(number) {}  // NOLINT: implicit, tests write 0
    Key(const char* utf8) : vt_(VT_BSTR), text_(utf8) {}       // NOLINT: implicit, tests write "a"
    static Key ofBstr(Text text);
    static Key received(const VARIANT& key);

    VARTYPE vt() const noexcept { return vt_; }
    LONG number() const noexcept { return number_; }
    const Text& text() const noexcept { return text_; }

    friend bool operator==(const Key& a, const Key& b);
    friend bool operator!=(const Key& a, const Key& b) { return !(a == b); }

private:
    VARTYPE vt_ = VT_EMPTY;
    LONG number_ = 0;
    Text text_;
};

// One entry of a list: the key it was added under and the location its track had at that moment
// (the null text when the track had none).
struct Entry {
    Key key;
    Text location;
    friend bool operator==(const Entry& a, const Entry& b) { return a.key == b.key && a.location == b.location; }
    friend bool operator!=(const Entry& a, const Entry& b) { return !(a == b); }
};
using Entries = std::vector<Entry>;

std::ostream& operator<<(std::ostream& out, const Text& text);
std::ostream& operator<<(std::ostream& out, const Key& key);
std::ostream& operator<<(std::ostream& out, const Entry& entry);

}  // namespace host

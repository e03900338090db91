/*
 * Converts texts between UTF-8 and the UTF-16 units that COM strings hold, and builds, compares
 * and prints the keys and texts of recorded calls. Text stores UTF-16 and returns to UTF-8 only
 * for output, through appendUtf8. A null text stays distinct from an empty one throughout, in
 * comparison as in print.
 */
#include "host/values.h"

#include <ostream>
#include <utility>

namespace host {
namespace {

// UTF-8 to UTF-16. Tests write their texts in UTF-8; a malformed byte stands for itself (as
// code unit 0xFFFD), which is enough for expectations written by hand.
std::u16string unitsFromUtf8(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char lead = static_cast<unsigned char>(s[i]);
        const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        // A stray continuation byte or a sequence cut short by the end costs one byte, and
        // decoding resumes at the next. Testing for a negative `extra` first keeps it out of the
        // unsigned sum.
        if (extra < 0 || i + extra >= s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask drops the length bits of the lead byte: for C3 A9, 0xC3 & 0x1F is 3, and the
        // loop makes it (3 << 6) | 0x29 = 0xE9.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += extra + 1;
        if (c >= 0x10000) {
            // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper bits
            // give D83D and lower ten bits DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

// UTF-16 to UTF-8; a lone surrogate is written as its own three bytes, so no unit is lost.
std::string utf8FromUnits(const std::u16string& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (isHighSurrogate(u) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            // The low half has been used with the high one and must not be written again.
            ++i;
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace

// The size of `c` decides the number of bytes: 0xE9 takes two, C3 A9. Surrogates fall in the
// three-byte range and are not refused.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// An empty string makes a text that is not null, so it differs from Text().
Text::Text(const char* utf8) : null_(false), units_(unitsFromUtf8(utf8)) {}
Text::Text(const std::string& utf8) : null_(false), units_(unitsFromUtf8(utf8)) {}

Text Text::fromBstr(BSTR s) {
    // SysStringLen gives 0 for null as well, so null has to be caught here to stay distinct from
    // an empty string.
    if (!s) return Text();
    return fromUnits(std::u16string(s, s + SysStringLen(s)));
}

Text Text::fromUnits(std::u16string units) {
    Text t;
    t.null_ = false;
    t.units_ = std::move(units);
    return t;
}

std::string Text::utf8() const { return utf8FromUnits(units_); }

Key Key::ofBstr(Text text) {
    Key k;
    k.vt_ = VT_BSTR;
    k.text_ = std::move(text);
    return k;
}

// The VARIANT's values share storage, so only the one its type names is read.
Key Key::received(const VARIANT& key) {
    Key k;
    k.vt_ = key.vt;
    if (key.vt == VT_I4) k.number_ = key.lVal;
    if (key.vt == VT_BSTR) k.text_ = Text::fromBstr(key.bstrVal);
    return k;
}

// Nothing is converted: the number 1 and the text "1" are different keys. Types other than these
// two are equal by type alone.
bool operator==(const Key& a, const Key& b) {
    if (a.vt_ != b.vt_) return false;
    if (a.vt_ == VT_I4) return a.number_ == b.number_;
    if (a.vt_ == VT_BSTR) return a.text_ == b.text_;
    return true;
}

std::ostream& operator<<(std::ostream& out, const Text& text) {
    if (text.isNull()) return out << "(null BSTR)";
    // The quotes set an empty text apart from a null one; quotes inside the text are not escaped.
    return out << '"' << text.utf8() << '"';
}

std::ostream& operator<<(std::ostream& out, const Key& key) {
    if (key.vt() == VT_I4) return out << key.number();
    if (key.vt() == VT_BSTR) return out << key.text();
    return out << "(vt " << key.vt() << ")";
}

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << "{" << entry.key << ", " << entry.location << "}";
}

}  // namespace host

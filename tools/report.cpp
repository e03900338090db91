/*
 * Turns the progress of playlist loads into UTF-8 output in one of three forms, each a Printer
 * subclass that makePrinter picks. A printer gets began, then an entry call per track, then ended
 * for a file whose Load ran; a file that failed earlier gets ended alone, so ended has to cope
 * with no header having been written. finished closes the run. File names, keys and locations pass
 * through the escaping helpers before they reach the stream, and result codes are given names from
 * one table.
 */
#include "tools/report.h"

#include <cstdio>

#include "host/track_class_supply.h"
#include "platform/com_error.h"
#include "platform/text.h"

namespace tool {
namespace {

struct ResultName {
    HRESULT hr;
    const char* name;
};

// The codes a reader, the COM runtime or the registry are likely to give the tool.
const ResultName kResultNames[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_FAIL, "E_FAIL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
    {REGDB_E_INVALIDVALUE, "REGDB_E_INVALIDVALUE"},
    {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
    {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
    {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
    {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)"},
};

// A linear search of the table; null means the code is not listed, and callers then show the
// hexadecimal form alone.
const char* nameOf(HRESULT hr) {
    for (const ResultName& known : kResultNames)
        if (known.hr == hr) return known.name;
    return nullptr;
}

std::string hexCode(HRESULT hr) {
    char code[16];
    // The step through ULONG keeps a failing, negative code at eight digits: widened directly to a
    // 64-bit unsigned long it would sign-extend, and 0x80004005 would gain eight leading F digits.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(static_cast<ULONG>(hr)));
    return code;
}

void appendUnitEscape(std::string& out, char16_t unit) {
    char escape[8];
    // A 16-bit unit gives exactly four digits, so the escape is six characters and a terminator,
    // which fits the eight bytes.
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
    out += escape;
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

// Characters that show nothing, or move the text about, on a terminal.
bool isInvisible(char16_t u) {
    // Tests one code unit. The space (0x20) and the no-break space (0xA0) lie just outside the
    // ranges and are shown as they are.
    return u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0xAD || (u >= 0x200B && u <= 0x200F) ||
           (u >= 0x2028 && u <= 0x202E) || (u >= 0x2060 && u <= 0x2069) || u == 0xFEFF;
}

// The text's characters in UTF-8, each one for which escapeOf gives an escape replaced by it; a
// lone surrogate is always escaped, since UTF-8 cannot hold it.
template <class EscapeOf>
std::string escapedText(const std::u16string& units, EscapeOf escapeOf) {
    // escapeOf must either append its escape and return true, or return false and leave out
    // untouched; on false the character itself is appended here.
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (isHighSurrogate(u) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. Pairs never reach escapeOf, so characters above U+FFFF are always
            // written as themselves.
            host::appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            // The low half has been used; without this step it would come round again as a lone
            // surrogate and be escaped.
            ++i;
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            appendUnitEscape(out, u);
        } else if (!escapeOf(u, out)) {
            host::appendUtf8(out, u);
        }
    }
    return out;
}

// The short escapes both forms share; false for a character that has none.
bool shortEscape(char16_t u, std::string& out) {
    switch (u) {
    case u'"': out += "\\\""; return true;
    case u'\t': out += "\\t"; return true;
    case u'\r': out += "\\r"; return true;
    case u'\n': out += "\\n"; return true;
    default: return false;
    }
}

// The escapes of the readable form: a short one, or the code unit's for a character that shows
// nothing; false for a character shown as it is. JSON escapes the backslash too.
bool readableEscape(char16_t u, std::string& out) {
    if (shortEscape(u, out)) return true;
    if (!isInvisible(u)) return false;
    appendUnitEscape(out, u);
    return true;
}

using tool::jsonString;  // the form of host::Text, below
// Without the using-declaration above, this overload would hide the host::Text one from the code
// in this namespace, including its own call.
std::string jsonString(const std::string& utf8) { return jsonString(host::Text(utf8)); }

std::string quoted(const host::Text& text) { return "\"" + readable(text) + "\""; }

std::string textKey(const host::Key& key) {
    if (key.vt() == VT_I4) return std::to_string(key.number());
    if (key.vt() == VT_BSTR) return quoted(key.text());
    return "(type " + std::to_string(key.vt()) + ")";
}

// A key that is neither a number nor a string becomes null, which keeps the output valid JSON; the
// text form names the type instead.
std::string jsonKey(const host::Key& key) {
    if (key.vt() == VT_I4) return std::to_string(key.number());
    if (key.vt() == VT_BSTR) return jsonString(key.text());
    return "null";
}

std::string textLocation(const host::Text& location) { return location.isNull() ? "(no location)" : quoted(location); }
std::string jsonLocation(const host::Text& location) { return location.isNull() ? "null" : jsonString(location); }

// A null location never matches, not even beside an empty key, so that it is still shown as having
// no location.
bool keyIsLocation(const host::Key& key, const host::Text& location) {
    return key.vt() == VT_BSTR && !location.isNull() && key.text() == location;
}

std::string codePageName(UINT codePage) {
    const std::string number = std::to_string(codePage);
    switch (codePage) {
    case CP_UTF8: return number + " (UTF-8)";
    case 1252: return number + " (Western European)";
    case 932: return number + " (Japanese)";
    default: return number;
    }
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string readableFile(const std::string& utf8) { return readable(host::Text(utf8)); }

class TextPrinter final : public Printer {
public:
    explicit TextPrinter(std::ostream& out) : out_(out) {}

    void began(const PlaylistStart& start) override {
        // A blank line goes between playlists but not before the first: shown_ is still 0 then.
        if (shown_++) out_ << '\n';
        out_ << readableFile(start.file) << "\n  reader " << (start.progId.empty() ? "(no ProgID)" : start.progId)
             << ' ' << start.clsid << ", ANSI code page " << codePageName(start.codePage) << '\n';
        entries_ = 0;
    }

    void entry(const host::Key& key, const host::Text& location) override {
        // The first entry alone decides the heading for the whole playlist, since entries are
        // printed as they arrive and later ones are not yet known.
        if (entries_++ == 0) {
            keyIsLocation_ = keyIsLocation(key, location);
            out_ << (keyIsLocation_ ? "  key = location (each entry's text is both, shown once)\n"
                                    : "  key    location\n");
        }
        // Tested again for each entry: one whose key and location differ is still printed in two
        // columns under the single-text heading, so nothing is lost.
        if (keyIsLocation_ && keyIsLocation(key, location)) {
            out_ << "  " << quoted(location) << '\n';
            return;
        }
        std::string column = textKey(key);
        // Pads short keys only, and never cuts a long one. Key 0 fills six places, which puts its
        // location in the tenth column, under the heading's word.
        if (column.size() < kKeyWidth) column.resize(kKeyWidth, ' ');
        out_ << "  " << column << ' ' << textLocation(location) << '\n';
    }

    void ended(const PlaylistEnd& end) override {
        ++files_;
        allEntries_ += end.entries;
        // Success is judged by the empty error text, not by the result code.
        if (!end.loaded()) ++failed_;
        // The result is dereferenced unchecked, so whoever sets loadCalled must also set result.
        if (end.loadCalled)
            out_ << "  " << plural(end.entries, "entry", "entries") << ", result " << namedResult(*end.result) << '\n';
        out_.flush();
    }

    void finished() override {
        if (shown_) out_ << '\n';
        out_ << plural(files_, "playlist", "playlists") << ": " << files_ - failed_ << " loaded, " << failed_
             << " failed; " << plural(allEntries_, "entry", "entries") << '\n';
    }

private:
    static constexpr std::size_t kKeyWidth = 6;

    std::ostream& out_;
    // Counts the headers written, whereas files_ also counts the files that failed before their
    // Load; the two can differ.
    std::size_t shown_ = 0;
    std::size_t entries_ = 0;
    bool keyIsLocation_ = false;
    std::size_t files_ = 0;
    std::size_t failed_ = 0;
    std::size_t allEntries_ = 0;
};

class CountPrinter final : public Printer {
public:
    explicit CountPrinter(std::ostream& out) : out_(out) {}
    void began(const PlaylistStart&) override {}
    void entry(const host::Key&, const host::Text&) override {}
    // Entries are ignored here because the total comes from PlaylistEnd, so the caller may skip
    // delivering their texts.
    bool wantsTexts() const noexcept override { return false; }
    void ended(const PlaylistEnd& end) override {
        if (!end.loadCalled) return;
        out_ << readableFile(end.file) << ": " << plural(end.entries, "entry", "entries") << ", result "
             << namedResult(*end.result) << '\n';
        out_.flush();
    }
    void finished() override {}

private:
    std::ostream& out_;
};

class JsonPrinter final : public Printer {
public:
    // The array is opened on construction, so finished must be called even when no file was
    // processed; the output is then an empty array.
    explicit JsonPrinter(std::ostream& out) : out_(out) { out_ << "[\n"; }

    void began(const PlaylistStart& start) override {
        // Leaves the object and its entries array open; ended writes the closing brackets, so
        // every began needs its ended.
        out_ << separator() << "{\"file\": " << jsonString(start.file) << ", \"class\": " << jsonString(start.clsid)
             << ", \"entries\": [";
        entrySeparator_ = "";
    }

    void entry(const host::Key& key, const host::Text& location) override {
        out_ << entrySeparator_ << "{\"key\": " << jsonKey(key) << ", \"location\": " << jsonLocation(location) << '}';
        entrySeparator_ = ", ";
    }

    void ended(const PlaylistEnd& end) override {
        // No began came for this file, so the object is opened here with an empty entries array,
        // and the closing code below serves both cases.
        if (!end.loadCalled)
            out_ << separator() << "{\"file\": " << jsonString(end.file)
                 << ", \"class\": " << (end.clsid.empty() ? "null" : jsonString(end.clsid)) << ", \"entries\": [";
        // The result is null when the file ended before there was a code to report, and the error
        // member appears only for a file that did not load.
        out_ << "], \"result\": " << (end.result ? jsonString(describeResult(*end.result)) : "null");
        if (!end.loaded()) out_ << ", \"error\": " << jsonString(end.error);
        out_ << '}';
        out_.flush();
    }

    void finished() override { out_ << (first_ ? "]\n" : "\n]\n"); }

private:
    // Has a side effect: the first call returns the indent alone and later ones a comma first, so
    // it must be called exactly once per file object.
    const char* separator() {
        const char* s = first_ ? "  " : ",\n  ";
        first_ = false;
        return s;
    }

    std::ostream& out_;
    bool first_ = true;
    const char* entrySeparator_ = "";
};

}  // namespace

// The printer keeps a reference to out, which must outlive it. The JSON printer writes to the
// stream as soon as it is made.
std::unique_ptr<Printer> makePrinter(Format format, std::ostream& out) {
    switch (format) {
    case Format::Json: return std::make_unique<JsonPrinter>(out);
    case Format::Count: return std::make_unique<CountPrinter>(out);
    case Format::Text: break;
    }
    return std::make_unique<TextPrinter>(out);
}

std::string describeResult(HRESULT hr) {
    const char* name = nameOf(hr);
    return name ? hexCode(hr) + " " + name : hexCode(hr);
}

std::string namedResult(HRESULT hr) {
    const char* name = nameOf(hr);
    return name ? std::string(name) + " (" + hexCode(hr) + ")" : hexCode(hr);
}

std::string utf8FromAnsi(const std::string& narrow) {
    try {
        // The text is passed as a C string, so a conversion ends at the first zero byte.
        const UniqueBstr wide = bstrFromNarrow(narrow.c_str());
        return host::Text::fromBstr(wide.get()).utf8();
    } catch (const ComError&) {
        return narrow;
    }
}

std::string jsonString(const host::Text& text) {
    return "\"" +
           escapedText(text.units(),
                       [](char16_t u, std::string& out) {
                           // Only the backslash is handled here, the rest being shared with
                           // readable: a\b becomes "a\\b" in JSON but stays a\b in the text form.
                           return u == u'\\' ? (out += "\\\\", true) : readableEscape(u, out);
                       }) +
           "\"";
}

std::string readable(const host::Text& text) { return escapedText(text.units(), readableEscape); }

}  // namespace tool

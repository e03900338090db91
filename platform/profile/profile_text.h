// The profile syntax: how a file's bytes become text, lines, sections, keys and values, and how
// names compare. The text is scanned once, a segment at a time, and nothing of it is kept: a key is
// told to its visitor by its name and by the bytes of the file its value lies in, so that the value
// can be read again from there when it is asked for.
//
// Every encoding is scanned the same way. The ANSI code page's bytes and UTF-8 are scanned as they
// lie, since every character the syntax knows (blanks, line ends, brackets, '=', ';', quotes, NUL)
// is the same byte in both and is never part of another character; UTF-16 is scanned as UTF-8
// made from it a segment at a time. Names compare in the text they are scanned in; a value is
// converted to the ANSI code page only when it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win.h"
#include "profile_file.h"

namespace profile::detail {

// Blanks around names and values: space, tab, vertical tab, form feed, Ctrl-Z. CR and LF end
// lines.
inline bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A'; }
std::string_view trimBlanks(std::string_view s) noexcept;
// An ASCII capital in lower case; any other byte as it is.
inline char asciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Without one pair of matching enclosing quotes, single or double, if it has them.
std::string_view unquote(std::string_view s) noexcept;

// How the file's bytes are text: the ANSI code page's bytes, or UTF-8 or UTF-16 (little- or
// big-endian) known by a byte-order mark at the very start, converted to the ANSI code page.
enum class Encoding { bytes, utf8, utf16LittleEndian, utf16BigEndian };
struct TextStart {
    Encoding encoding = Encoding::bytes;
    std::uint64_t offset = 0;  // the first byte after the mark
};
// False when the file cannot be read.
bool textStartOf(ProfileFile& file, TextStart& start) noexcept;

// A name as names compare: ASCII letters in lower case. In the ANSI code page's bytes a byte that
// is the second of a double-byte character is kept as it is; scanned UTF-8 has no such bytes.
std::string foldName(std::string_view name, Encoding encoding);
// Whether name, folded, is folded.
bool isNamed(std::string_view name, std::string_view folded, Encoding encoding) noexcept;
// A name given in the ANSI code page as it is scanned in a file of this encoding, folded. Raises
// E_OUTOFMEMORY (a ComError) when it cannot be converted.
std::string scannedName(std::string_view ansiName, Encoding encoding);

// A part of the scanned text, and where its bytes lie in the file.
struct Segment {
    std::string_view text;
    std::uint64_t offset = 0;  // the file offset of text[0]
    bool wide = false;         // UTF-8 made from UTF-16: two bytes of the file per UTF-16 unit
    // The file offset of text[at]; `at` lies at the start of a character. Asked with `at` rising
    // through a segment, each byte is counted once.
    std::uint64_t fileOffset(std::size_t at) noexcept;

private:
    std::size_t counted_ = 0;
    std::uint64_t countedBytes_ = 0;
};

// The bytes of converted text, made once per reading when it is converted.
struct ConversionBuffers {
    explicit ConversionBuffers(LoadHeap& heap) noexcept : raw(heap), units(heap), text(heap) {}
    HeapArray<char> raw;
    HeapArray<WCHAR> units;
    HeapArray<char> text;
};

// The segment of the file's scanned text at `offset`, which is moved past it; false at the end of
// the file.
bool nextSegment(ProfileFile& file, Encoding encoding, ConversionBuffers& buffers, std::uint64_t& offset,
                 Segment& segment);

// A value's bytes of the file, given part by part, as text of the ANSI code page: bytes of that
// code page as they are, other encodings converted a whole number of characters at a time. Each
// part of text goes to consume(part), until it returns false.
class ValueText {
public:
    ValueText(Encoding encoding, ConversionBuffers& buffers) noexcept : encoding_(encoding), buffers_(buffers) {}
    // False once the consumer wants no more, or the text cannot be converted.
    template <class Consume>
    bool take(std::string_view bytes, Consume&& consume) {
        if (encoding_ == Encoding::bytes) return consume(bytes);
        while (!bytes.empty()) {
            const std::size_t taken = gather(bytes);
            bytes.remove_prefix(taken);
            if (held_ == kPart && !convertAndGive(false, consume)) return false;
        }
        return true;
    }
    // The value has ended: what is left of it, a character cut short by its end included.
    template <class Consume>
    void finish(Consume&& consume) {
        if (encoding_ != Encoding::bytes && held_ != 0) convertAndGive(true, consume);
    }

private:
    static constexpr std::size_t kPart = 4096;
    std::size_t gather(std::string_view bytes);
    // The text of the bytes gathered, all of them at the end, else up to the last whole character;
    // false when they cannot be converted.
    bool convert(bool last, std::string_view& text);
    template <class Consume>
    bool convertAndGive(bool last, Consume&& consume) {
        std::string_view text;
        return convert(last, text) && (text.empty() || consume(text));
    }

    Encoding encoding_;
    ConversionBuffers& buffers_;
    std::size_t held_ = 0;  // bytes gathered in buffers_.raw
};

// Where a key's value lies in the file: `length` bytes from `offset`, blanks and one pair of
// quotes already gone, and ended at its first NUL.
struct ValuePlace {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    // the playlist index's record of the value, if it has one
    std::size_t record = SIZE_MAX;
};

// Is told the keys of a section, in the file's order: each name, and the value of a name it wants.
class KeyVisitor {
public:
    // The longest and the shortest name that can interest the visitor; others are not told.
    virtual std::size_t longestName() const noexcept = 0;
    virtual std::size_t shortestName() const noexcept = 0;
    // A key's name, trimmed and up to its first NUL but not folded, once its '=' is read: whether
    // its value is wanted.
    virtual bool wants(std::string_view name) = 0;
    // Where the value of the name last wanted lies, once its line has ended. False when no more
    // keys are needed.
    virtual bool take(const ValuePlace& value) = 0;

protected:
    ~KeyVisitor() = default;
};

// Finds the first section of a folded name in text given segment by segment and tells its keys
// to a visitor. Each line is taken in the parts the segments give it in, and nothing of it is
// held but up to longestName() bytes of its name, so a reading's memory does not follow the
// file's lines or values.
class SectionScanner {
public:
    SectionScanner(std::string_view foldedSection, Encoding encoding, KeyVisitor& visitor, LoadHeap& heap);
    // False once the section has ended or the visitor needs no more keys.
    bool take(Segment& segment);
    // The end of the file: the last line, which may have no line end.
    void finish();

private:
    // Where the reading is: before the section, inside it, or past its end.
    enum class Place { before, inside, after };
    // How far a line outside the section has matched "[" wanted-name blanks "]" non-"]"*, which is
    // the header of the wanted section (the last ']' closes a header).
    enum class Header { leadingBlanks, blanksAfterOpen, name, blanksAfterName, closed, no };
    // How far a line inside the section has been read.
    // A line is skipped when it is a comment or its key's name is not wanted.
    enum class Line { start, skipped, name, value };

    void takeOutside(std::string_view part) noexcept;
    Header nextHeaderState(char c) noexcept;
    Header nameState(char c) noexcept;
    void takeInside(std::string_view part, Segment& segment, std::size_t at);
    void takeName(std::string_view part, bool cut, bool whole) noexcept;
    void takeValue(std::string_view part, Segment& segment, std::size_t at) noexcept;
    void endLine();
    void endKey();

    std::string wanted_;  // folded
    Encoding encoding_;
    KeyVisitor& visitor_;
    Place place_;
    bool done_ = false;  // the visitor needs no more keys
    // outside the section
    Header header_ = Header::leadingBlanks;
    std::size_t matched_ = 0;     // bytes of the wanted name matched
    bool trailByteNext_ = false;  // the next byte of the name is the second of a double-byte character
    // inside it
    Line line_ = Line::start;
    bool bracketLine_ = false;  // the line begins with '[': with a ']' after, it is a header
    bool closeSeen_ = false;
    std::size_t shortestName_ = 0;
    HeapArray<char> name_;       // the first bytes of the name, from its first non-blank
    std::size_t nameSeen_ = 0;   // bytes of the name so far
    std::size_t nameEnd_ = 0;    // after its last non-blank
    bool nameEnded_ = false;     // a NUL ended it
    bool valueStarted_ = false;  // a non-blank after '='
    bool valueEnded_ = false;    // a NUL ended it
    char valueFirst_ = 0;        // its first character, and the file offsets around it
    std::uint64_t valueStart_ = 0, afterFirst_ = 0;
    char valueLast_ = 0;  // its last non-blank, and the file offsets around it
    std::uint64_t beforeLast_ = 0, valueEnd_ = 0;
    char partLast_ = 0;  // the last byte of the part before, and the file offset after it
    std::uint64_t partEnd_ = 0;
};

}  // namespace profile::detail

// The profile syntax: how a file's bytes become text, lines, sections, keys and values, and how
// names compare. The text is read once, a segment at a time, and nothing of it is kept: a key is
// told to its visitor by its folded name and by where its value lies in the file, so that the
// value can be read again from there when it is asked for.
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
// Without one pair of matching enclosing quotes, single or double, if it has them.
std::string_view unquote(std::string_view s) noexcept;

// A name as names compare: ASCII letters in lower case, except a byte that is the second of a
// double-byte character of the ANSI code page.
std::string foldName(std::string_view name);
void foldInPlace(char* bytes, std::size_t size) noexcept;
// Whether name, folded, is folded.
bool isNamed(std::string_view name, std::string_view folded) noexcept;

// How the file's bytes are text: the ANSI code page's bytes, or UTF-8 or UTF-16 (little- or
// big-endian) known by a byte-order mark at the very start, converted to the ANSI code page.
enum class Encoding { bytes, utf8, utf16LittleEndian, utf16BigEndian };
struct TextStart {
    Encoding encoding = Encoding::bytes;
    std::uint64_t offset = 0;  // the first byte after the mark
};
// False when the file cannot be read.
bool textStartOf(ProfileFile& file, TextStart& start) noexcept;

// A part of the text and the file offset of its first byte. Bytes of the ANSI code page are
// text as they lie; converted text comes a line at a time (a long line in parts), each part
// converted on its own, so that converting again from a segment's offset gives the same text.
struct Segment {
    std::string_view text;
    std::uint64_t offset = 0;
};

// The buffers of converted text, made once per reading when it is converted.
struct ConversionBuffers {
    explicit ConversionBuffers(LoadHeap& heap) noexcept : raw(heap), units(heap), text(heap) {}
    HeapArray<char> raw;
    HeapArray<WCHAR> units;
    HeapArray<char> text;
};

// The text of a file from a segment's offset on, segment by segment.
class TextSource {
public:
    TextSource(ProfileFile& file, Encoding encoding, std::uint64_t offset, ConversionBuffers& buffers) noexcept;
    // The next segment; false at the end of the file or when its text cannot be converted.
    bool next(Segment& segment);
    // The text could not be converted: the file reads as empty.
    bool failed() const noexcept { return failed_; }

private:
    bool gather();
    bool convert();

    ProfileFile& file_;
    Encoding encoding_;
    std::uint64_t offset_;
    ConversionBuffers& buffers_;
    std::size_t rawSize_ = 0;
    bool failed_ = false;
};

// Where a key's value lies: `skip` bytes of text into the segment at file offset `segment`, and
// `length` bytes of text long, blanks and one pair of quotes already gone. A value whose first
// byte is NUL (which ends a value) has length 0.
struct ValuePlace {
    std::uint64_t segment = 0;
    std::size_t skip = 0;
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
    // A key's name, trimmed but not folded, once its '=' is read: whether its value is wanted.
    virtual bool wants(std::string_view name) = 0;
    // Where the value of the name last wanted lies, once its line has ended. False when no more
    // keys are needed.
    virtual bool take(const ValuePlace& value) = 0;

protected:
    ~KeyVisitor() = default;
};

// Finds the first section of a folded name in text given segment by segment and tells its keys
// to a visitor. Nothing of a line is held but up to longestName() bytes of its name, so a
// reading's memory does not follow the file's lines or values.
class SectionScanner {
public:
    SectionScanner(std::string_view foldedSection, KeyVisitor& visitor, LoadHeap& heap);
    // False once the section has ended or the visitor needs no more keys.
    bool take(const Segment& segment);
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
    void takeLine(std::string_view line, const Segment& segment, std::size_t at);
    void takeInside(std::string_view part, const Segment& segment, std::size_t at);
    void takeName(std::string_view part) noexcept;
    void takeValue(std::string_view part, const Segment& segment, std::size_t at) noexcept;
    void endLine();
    void endKey();

    std::string wanted_;  // folded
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
    HeapArray<char> name_;         // the first bytes of the name, from its first non-blank
    std::size_t nameSeen_ = 0;     // bytes of the name so far
    std::size_t nameEnd_ = 0;      // after its last non-blank
    bool valueStarted_ = false;    // a non-blank after '='
    ValuePlace value_;             // its start
    std::uint64_t valueSeen_ = 0;  // bytes from its first non-blank
    std::uint64_t valueEnd_ = 0;   // after its last non-blank
    char valueFirst_[2] = {};      // its first two bytes
    char valueLast_ = 0;           // its last non-blank
};

}  // namespace profile::detail

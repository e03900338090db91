#include "profile_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/com_error.h"

namespace profile::detail {

namespace {

constexpr char kComment = ';';
constexpr char kSectionOpen = '[';
constexpr char kSectionClose = ']';
constexpr char kAssign = '=';
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// The bytes of UTF-16 made into UTF-8 at a time.
constexpr std::size_t kWideSegmentBytes = 16 * 1024;

bool isLineEnd(char c) noexcept { return c == '\r' || c == '\n'; }

unsigned lowestSetBit(std::uintptr_t word) noexcept {
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctzll(word));
#else
    unsigned bit = 0;
    while ((word & 1) == 0) word >>= 1, ++bit;
    return bit;
#endif
}

// The first line end (CR or LF) at or after `from`, or the text's size when there is none. Both
// kinds are looked for in one pass, a machine word at a time: lines are short, and a search per
// kind would read each line twice.
std::size_t lineEndFrom(std::string_view text, std::size_t from) noexcept {
    using Word = std::uintptr_t;
    constexpr Word kOnes = ~Word{0} / 0xFF;  // 0x01 in every byte
    constexpr Word kHighs = kOnes * 0x80;
    const char* const bytes = text.data();
    std::size_t i = from;
    for (; i + sizeof(Word) <= text.size(); i += sizeof(Word)) {
        Word word;
        std::memcpy(&word, bytes + i, sizeof word);
        const Word cr = word ^ (kOnes * '\r');
        const Word lf = word ^ (kOnes * '\n');
        // a byte's high bit set where cr or lf holds a zero byte; exact up to the first such byte,
        // which is all that is wanted of it
        const Word found = ((cr - kOnes) & ~cr & kHighs) | ((lf - kOnes) & ~lf & kHighs);
        if (found == 0) continue;
        // the targets are little-endian: the lowest set bit is in the first byte
        return i + lowestSetBit(found) / 8;
    }
    for (; i < text.size(); ++i)
        if (isLineEnd(bytes[i])) return i;
    return text.size();
}

// One byte of a name as names compare, given whether it follows an odd run of lead bytes of the
// ANSI code page (then it is a trail byte, kept as it is even where it looks like an ASCII
// capital). Updates that state for the next byte; in scanned UTF-8 no byte leads.
char foldedByte(char c, bool& trailByteNext, Encoding encoding) noexcept {
    const bool trail = trailByteNext;
    const auto byte = static_cast<unsigned char>(c);
    trailByteNext = !trail && encoding == Encoding::bytes && byte >= 0x80 && IsDBCSLeadByteEx(CP_ACP, byte) != FALSE;
    return trail ? c : asciiLower(c);
}

bool isHighSurrogate(WCHAR unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(WCHAR unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The number of blanks that part begins with.
std::size_t leadingBlanks(std::string_view part) noexcept {
    std::size_t blanks = 0;
    while (blanks < part.size() && isBlank(part[blanks])) ++blanks;
    return blanks;
}

// The index just past the last non-blank of part, or 0 when it has none.
std::size_t endOfNonBlanks(std::string_view part) noexcept {
    std::size_t end = part.size();
    while (end != 0 && isBlank(part[end - 1])) --end;
    return end;
}

// Up to the first NUL, which ends a name or a value; whether there was one.
bool cutAtNul(std::string_view& part) noexcept {
    const std::size_t nul = part.find('\0');
    if (nul == std::string_view::npos) return false;
    part = part.substr(0, nul);
    return true;
}

// Where UTF-8 bytes may be cut without cutting a character: before a lead byte whose sequence
// the bytes do not hold whole.
std::size_t utf8Cut(std::string_view bytes) noexcept {
    constexpr std::size_t kLongestSequence = 4;
    for (std::size_t back = 1; back <= std::min(bytes.size(), kLongestSequence); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

WCHAR unitAt(const char* bytes, bool little) noexcept {
    const auto a = static_cast<unsigned char>(bytes[0]);
    const auto b = static_cast<unsigned char>(bytes[1]);
    return static_cast<WCHAR>(little ? a | b << 8 : a << 8 | b);
}

// UTF-16 units as UTF-8, a run of ASCII a unit a byte; a unit of a surrogate pair's half alone is
// written as if it were a character, so that every unit but a pair's second starts a character.
std::size_t wideToScanned(const char* bytes, std::size_t units, bool little, char* out) noexcept {
    std::size_t n = 0;
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t unit = unitAt(bytes + 2 * i, little);
        std::uint32_t c = unit;
        if (c < 0x80) {
            out[n++] = static_cast<char>(c);
            continue;
        }
        if (isHighSurrogate(static_cast<WCHAR>(unit)) && i + 1 < units &&
            isLowSurrogate(unitAt(bytes + 2 * (i + 1), little))) {
            c = 0x10000 + ((unit - 0xD800) << 10) + (unitAt(bytes + 2 * ++i, little) - 0xDC00u);
            out[n++] = static_cast<char>(0xF0 | c >> 18);
            out[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        } else if (c >= 0x800) {
            out[n++] = static_cast<char>(0xE0 | c >> 12);
        } else {
            out[n++] = static_cast<char>(0xC0 | c >> 6);
            out[n++] = static_cast<char>(0x80 | (c & 0x3F));
            continue;
        }
        out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    return n;
}

// Bytes of the ANSI code page into UTF-8, for a name asked for in a converted file.
std::string ansiToUtf8(std::string_view ansi) {
    if (ansi.empty()) return {};
    const int size = static_cast<int>(ansi.size());
    std::basic_string<WCHAR> units(ansi.size(), L'\0');
    const int count = MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, &units[0], size);
    const int bytes =
        count <= 0 ? 0 : WideCharToMultiByte(CP_UTF8, 0, units.data(), count, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) raiseError(E_OUTOFMEMORY);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, units.data(), count, &out[0], bytes, nullptr, nullptr);
    return out;
}

}  // namespace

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

std::string foldName(std::string_view name, Encoding encoding) {
    std::string folded(name);
    bool trailByteNext = false;
    for (char& c : folded) c = foldedByte(c, trailByteNext, encoding);
    return folded;
}

bool isNamed(std::string_view name, std::string_view folded, Encoding encoding) noexcept {
    if (name.size() != folded.size()) return false;
    bool trailByteNext = false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (foldedByte(name[i], trailByteNext, encoding) != folded[i]) return false;
    return true;
}

std::string scannedName(std::string_view ansiName, Encoding encoding) {
    if (encoding == Encoding::bytes) return foldName(ansiName, encoding);
    return foldName(ansiToUtf8(ansiName), encoding);
}

// --- The text of a file.

bool textStartOf(ProfileFile& file, TextStart& start) noexcept {
    char mark[3];
    const std::size_t held = file.readInto(0, mark, sizeof mark);
    if (file.failed()) return false;
    const std::string_view first(mark, held);
    start = TextStart{};
    if (first.substr(0, 2) == "\xFF\xFE") start = {Encoding::utf16LittleEndian, 2};
    else if (first.substr(0, 2) == "\xFE\xFF") start = {Encoding::utf16BigEndian, 2};
    else if (first == kUtf8Mark) start = {Encoding::utf8, kUtf8Mark.size()};
    return true;
}

std::uint64_t Segment::fileOffset(std::size_t at) noexcept {
    if (!wide) return offset + at;
    if (at < counted_) counted_ = 0, countedBytes_ = 0;
    std::uint64_t bytes = countedBytes_;
    for (std::size_t i = counted_; i < at; ++i) {
        // a UTF-16 unit for each byte that starts a character, two for a pair's four bytes
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) bytes += byte >= 0xF0 ? 4 : 2;
    }
    counted_ = at;
    countedBytes_ = bytes;
    return offset + bytes;
}

// In UTF-16, the next kWideSegmentBytes as UTF-8, never ending between the halves of a pair but
// at the end of the file; an odd last byte of the file is read as if a zero byte followed.
bool nextSegment(ProfileFile& file, Encoding encoding, ConversionBuffers& buffers, std::uint64_t& offset,
                 Segment& segment) {
    segment = Segment{};
    segment.offset = offset;
    if (encoding != Encoding::utf16LittleEndian && encoding != Encoding::utf16BigEndian) {
        segment.text = file.at(offset);
        offset += segment.text.size();
        return !segment.text.empty();
    }
    HeapArray<char>& raw = buffers.raw;
    raw.resize(kWideSegmentBytes + 1);
    std::size_t size = file.readInto(offset, raw.data(), kWideSegmentBytes);
    if (file.failed() || size == 0) return false;
    const bool little = encoding == Encoding::utf16LittleEndian;
    const bool atEnd = size < kWideSegmentBytes;
    if (size % 2 != 0) raw[size++] = '\0';  // only at the end, the pieces being even
    std::size_t units = size / 2;
    if (!atEnd && isHighSurrogate(unitAt(raw.data() + size - 2, little))) --units;
    HeapArray<char>& text = buffers.text;
    text.resize(units * 3);
    segment.wide = true;
    segment.text = {text.data(), wideToScanned(raw.data(), units, little, text.data())};
    offset += 2 * units;
    return true;
}

std::size_t ValueText::gather(std::string_view bytes) {
    HeapArray<char>& raw = buffers_.raw;
    raw.resize(kPart + 2);  // and a byte for an odd end, or a line end after it
    const std::size_t taken = std::min(bytes.size(), kPart - held_);
    std::memcpy(raw.data() + held_, bytes.data(), taken);
    held_ += taken;
    return taken;
}

bool ValueText::convert(bool last, std::string_view& text) {
    HeapArray<char>& raw = buffers_.raw;
    HeapArray<WCHAR>& units = buffers_.units;
    const bool utf8 = encoding_ == Encoding::utf8;
    const bool little = encoding_ == Encoding::utf16LittleEndian;
    std::size_t used = held_;
    if (!utf8 && used % 2 != 0) {
        if (last) raw[used++] = '\0';  // an odd last byte of the file, as if a zero byte followed
        else --used;
    }
    if (!last) {
        if (utf8) used = utf8Cut({raw.data(), used});
        else if (used != 0 && isHighSurrogate(unitAt(raw.data() + used - 2, little))) used -= 2;
    }
    units.resize(used + 1);
    int count = 0;
    if (utf8 && used != 0) {
        // a line end after the bytes, taken off again: a character cut short within the last bytes
        // given is then read as it is inside a line (Wine drops the bytes after it otherwise)
        const char next = raw[used];
        raw[used] = '\n';
        count = MultiByteToWideChar(CP_UTF8, 0, raw.data(), static_cast<int>(used + 1), units.data(),
                                    static_cast<int>(used + 1));
        raw[used] = next;
        if (count <= 0 || units[static_cast<std::size_t>(count - 1)] != '\n') return false;
        --count;
    } else {
        for (std::size_t i = 0; i + 1 < used; i += 2)
            units[static_cast<std::size_t>(count++)] = unitAt(&raw[i], little);
    }
    // what is not converted yet goes first for the next part
    const std::size_t consumed = std::min(used, held_);
    std::memmove(raw.data(), raw.data() + consumed, held_ - consumed);
    held_ -= consumed;
    text = {};
    if (count == 0) return true;
    // at most three bytes for a unit in any ANSI code page (UTF-8)
    HeapArray<char>& out = buffers_.text;
    out.resize(static_cast<std::size_t>(count) * 3);
    const int size =
        WideCharToMultiByte(CP_ACP, 0, units.data(), count, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    if (size <= 0) return false;
    text = {out.data(), static_cast<std::size_t>(size)};
    return true;
}

// --- Reading one section.

SectionScanner::SectionScanner(std::string_view foldedSection, Encoding encoding, KeyVisitor& visitor, LoadHeap& heap)
    : wanted_(foldedSection),
      encoding_(encoding),
      visitor_(visitor),
      // keys before the first header belong to the section without a name
      place_(wanted_.empty() ? Place::inside : Place::before),
      name_(heap) {
    name_.resize(visitor.longestName() + 1);
    shortestName_ = visitor.shortestName();
}

bool SectionScanner::take(Segment& segment) {
    const std::string_view text = segment.text;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = lineEndFrom(text, start);
        const std::string_view part = text.substr(start, end - start);
        if (place_ == Place::inside) takeInside(part, segment, start);
        else takeOutside(part);
        // the line goes on in the next segment
        if (end == text.size()) break;
        endLine();
        // the section has ended, or the visitor has what it needs: nothing more is read
        if (place_ == Place::after || done_) return false;
        // a CR LF pair ends a line once: the empty line between them would change nothing
        start = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    }
    return true;
}

void SectionScanner::finish() {
    if (place_ != Place::after && !done_) endLine();
}

void SectionScanner::takeOutside(std::string_view part) noexcept {
    for (const char c : part) {
        // not the wanted header: the rest of the line does not matter
        if (header_ == Header::no) return;
        header_ = nextHeaderState(c);
    }
}

SectionScanner::Header SectionScanner::nextHeaderState(char c) noexcept {
    switch (header_) {
    case Header::leadingBlanks:
        if (isBlank(c)) return Header::leadingBlanks;
        return c == kSectionOpen ? Header::blanksAfterOpen : Header::no;
    case Header::blanksAfterOpen:
        if (isBlank(c)) return Header::blanksAfterOpen;
        return nameState(c);
    case Header::name: return nameState(c);
    case Header::blanksAfterName:
        if (isBlank(c)) return Header::blanksAfterName;
        return c == kSectionClose ? Header::closed : Header::no;
    case Header::closed:
        // a later ']' would close the header instead, leaving more than the name inside
        return c == kSectionClose ? Header::no : Header::closed;
    case Header::no: break;
    }
    return Header::no;
}

SectionScanner::Header SectionScanner::nameState(char c) noexcept {
    if (matched_ == wanted_.size()) {
        if (isBlank(c)) return Header::blanksAfterName;
        return c == kSectionClose ? Header::closed : Header::no;
    }
    if (foldedByte(c, trailByteNext_, encoding_) != wanted_[matched_]) return Header::no;
    ++matched_;
    return Header::name;
}

// A part of a line inside the section, at byte `at` of the segment. This, takeName() and endLine()
// run once a line, and a file of short lines costs a third more through a whole load when they
// are calls.
[[gnu::always_inline]] inline void SectionScanner::takeInside(std::string_view part, Segment& segment, std::size_t at) {
    if (line_ == Line::start) {
        // blanks before a line's first character are never kept, and a comment is not read on
        const std::size_t blanks = leadingBlanks(part);
        part.remove_prefix(blanks);
        at += blanks;
        if (part.empty()) return;
        line_ = part.front() == kComment ? Line::skipped : Line::name;
        bracketLine_ = part.front() == kSectionOpen;
    }
    if (bracketLine_ && !closeSeen_) closeSeen_ = part.find(kSectionClose) != std::string_view::npos;
    if (line_ == Line::name) {
        // names are short: a loop finds the '=', and the NUL that would end the name, sooner than
        // search calls
        std::size_t assign = 0, nul = part.size();
        for (; assign < part.size() && part[assign] != kAssign; ++assign)
            if (part[assign] == '\0' && nul == part.size()) nul = assign;
        const bool whole = nameSeen_ == 0 && assign != part.size();  // the name lies in this part
        takeName(part.substr(0, std::min(assign, nul)), nul < assign, whole);
        if (assign == part.size()) return;
        // a name longer or shorter than any the visitor wants, or one it does not want: the value
        // is not read
        const std::string_view name(whole ? part.data() : name_.data(), nameEnd_);
        const bool wanted = nameEnd_ < name_.size() && nameEnd_ >= shortestName_ && visitor_.wants(name);
        line_ = wanted ? Line::value : Line::skipped;
        part.remove_prefix(assign + 1);
        at += assign + 1;
        // an empty value lies where it would begin, so that of two keys of a name the first in the
        // file lies first
        if (wanted) valueStart_ = valueEnd_ = segment.fileOffset(at);
    }
    if (line_ == Line::value) takeValue(part, segment, at);
}

// A part of the name, up to its NUL if `cut` (the name is compared up to it, blanks before it
// kept). Kept for the comparison unless the name lies whole in the part given.
[[gnu::always_inline]] inline void SectionScanner::takeName(std::string_view part, bool cut, bool whole) noexcept {
    if (nameEnded_) return;
    nameEnded_ = cut;
    const std::size_t end = cut ? part.size() : endOfNonBlanks(part);
    if (end != 0 || cut) nameEnd_ = nameSeen_ + end;
    if (!whole && nameSeen_ < name_.size()) {
        const std::size_t kept = std::min(part.size(), name_.size() - nameSeen_);
        std::memcpy(name_.data() + nameSeen_, part.data(), kept);
    }
    nameSeen_ += part.size();
}

// The value ends at its last non-blank, or right at its first NUL, blanks before it kept; then one
// pair of quotes goes (endKey()).
void SectionScanner::takeValue(std::string_view part, Segment& segment, std::size_t at) noexcept {
    if (valueEnded_) return;
    valueEnded_ = cutAtNul(part);
    if (!valueStarted_) {
        const std::size_t blanks = leadingBlanks(part);
        part.remove_prefix(blanks);
        at += blanks;
        if (part.empty()) return;
        valueStarted_ = true;
        valueFirst_ = part.front();
        valueStart_ = segment.fileOffset(at);
        afterFirst_ = valueFirst_ == '"' || valueFirst_ == '\'' ? segment.fileOffset(at + 1) : valueStart_;
    }
    if (const std::size_t end = valueEnded_ ? part.size() : endOfNonBlanks(part); end != 0) {
        valueLast_ = part[end - 1];
        const bool quote = valueLast_ == '"' || valueLast_ == '\'';
        beforeLast_ = quote ? segment.fileOffset(at + end - 1) : 0;
        valueEnd_ = segment.fileOffset(at + end);
    } else if (valueEnded_) {
        // a NUL first in its part: the blanks that ended the part before stay
        valueLast_ = partLast_;
        valueEnd_ = partEnd_;
    }
    if (!part.empty()) {
        partLast_ = part.back();
        partEnd_ = segment.fileOffset(at + part.size());
    }
}

[[gnu::always_inline]] inline void SectionScanner::endLine() {
    if (place_ == Place::inside) {
        if (bracketLine_ && closeSeen_) place_ = Place::after;  // another section starts
        else if (line_ == Line::value) endKey();
    } else if (header_ == Header::closed) {
        place_ = Place::inside;
    }
    header_ = Header::leadingBlanks;
    matched_ = 0;
    trailByteNext_ = false;
    line_ = Line::start;
    bracketLine_ = closeSeen_ = false;
    nameSeen_ = nameEnd_ = 0;
    nameEnded_ = valueStarted_ = valueEnded_ = false;
}

// The line of a wanted key has ended: where its value lies.
void SectionScanner::endKey() {
    ValuePlace value{valueStart_, 0};
    if (valueStarted_) {
        value.offset = valueStart_;
        value.length = valueEnd_ - valueStart_;
        // a pair is two characters: the last one starts after the first
        const bool quoted =
            (valueFirst_ == '"' || valueFirst_ == '\'') && valueLast_ == valueFirst_ && beforeLast_ > valueStart_;
        if (quoted) {
            value.offset = afterFirst_;
            value.length = beforeLast_ - afterFirst_;
        }
    }
    if (!visitor_.take(value)) done_ = true;
}

}  // namespace profile::detail

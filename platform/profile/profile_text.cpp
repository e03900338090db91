#include "profile_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace profile::detail {

namespace {

constexpr char kComment = ';';
constexpr char kSectionOpen = '[';
constexpr char kSectionClose = ']';
constexpr char kAssign = '=';
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// The bytes of converted text taken at most into one segment: a longer line comes in parts.
constexpr std::size_t kSegmentBytes = 16 * 1024;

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

// How each byte folds, and which bytes lead a double-byte character of the ANSI code page, which
// is fixed for the life of the process: looked up per byte, asked of the system once.
class FoldTable {
public:
    FoldTable() noexcept {
        for (unsigned byte = 0; byte <= 0xFF; ++byte) {
            lower_[byte] = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
            lead_[byte] = byte >= 0x80 && IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(byte)) != FALSE;
            anyLead_ = anyLead_ || lead_[byte];
        }
    }
    static const FoldTable& get() noexcept {
        static const FoldTable table;
        return table;
    }
    // One byte of a name as names compare, given whether it follows an odd run of lead bytes
    // (then it is a trail byte, kept as it is even where it looks like an ASCII capital).
    // Updates that state for the next byte.
    char next(char c, bool& trailByteNext) const noexcept {
        const auto byte = static_cast<unsigned char>(c);
        const bool trail = trailByteNext;
        trailByteNext = lead_[byte] && !trail;
        return trail ? c : lower_[byte];
    }
    // Without lead bytes every byte folds on its own.
    bool foldsByteByByte() const noexcept { return !anyLead_; }
    char lower(char c) const noexcept { return lower_[static_cast<unsigned char>(c)]; }

private:
    char lower_[256] = {};
    bool lead_[256] = {};
    bool anyLead_ = false;
};

char foldNext(char c, bool& trailByteNext) noexcept { return FoldTable::get().next(c, trailByteNext); }

bool isHighSurrogate(WCHAR unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }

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

void foldInPlace(char* bytes, std::size_t size) noexcept {
    const FoldTable& table = FoldTable::get();
    if (table.foldsByteByByte()) {
        for (std::size_t i = 0; i < size; ++i) bytes[i] = table.lower(bytes[i]);
        return;
    }
    bool trailByteNext = false;
    for (std::size_t i = 0; i < size; ++i) bytes[i] = table.next(bytes[i], trailByteNext);
}

std::string foldName(std::string_view name) {
    std::string folded(name);
    foldInPlace(&folded[0], folded.size());
    return folded;
}

bool isNamed(std::string_view name, std::string_view folded) noexcept {
    if (name.size() != folded.size()) return false;
    const FoldTable& table = FoldTable::get();
    bool trailByteNext = false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (table.next(name[i], trailByteNext) != folded[i]) return false;
    return true;
}

// --- The text of a file.

bool textStartOf(ProfileFile& file, TextStart& start) noexcept {
    char mark[3];
    std::size_t held = 0;
    while (held < sizeof mark) {
        const std::string_view bytes = file.at(held);
        if (bytes.empty()) break;
        const std::size_t taken = std::min(bytes.size(), sizeof mark - held);
        std::memcpy(mark + held, bytes.data(), taken);
        held += taken;
    }
    if (file.failed()) return false;
    const std::string_view first(mark, held);
    start = TextStart{};
    if (first.substr(0, 2) == "\xFF\xFE") start = {Encoding::utf16LittleEndian, 2};
    else if (first.substr(0, 2) == "\xFE\xFF") start = {Encoding::utf16BigEndian, 2};
    else if (first == kUtf8Mark) start = {Encoding::utf8, kUtf8Mark.size()};
    return true;
}

TextSource::TextSource(ProfileFile& file, Encoding encoding, std::uint64_t offset, ConversionBuffers& buffers) noexcept
    : file_(file), encoding_(encoding), offset_(offset), buffers_(buffers) {}

bool TextSource::next(Segment& segment) {
    segment.offset = offset_;
    if (encoding_ == Encoding::bytes) {
        segment.text = file_.at(offset_);
        offset_ += segment.text.size();
        return !segment.text.empty();
    }
    if (!gather()) return false;
    if (!convert()) {
        failed_ = true;
        return false;
    }
    segment.text = {buffers_.text.data(), buffers_.text.size()};
    return true;
}

// The bytes of the next segment into buffers_.raw: up to and with the next line end, at most
// kSegmentBytes, never ending inside a character.
bool TextSource::gather() {
    HeapArray<char>& raw = buffers_.raw;
    raw.resize(kSegmentBytes);
    const bool utf16 = encoding_ != Encoding::utf8;
    std::size_t size = 0;
    bool lineEnded = false;
    while (size < kSegmentBytes && !lineEnded) {
        const std::string_view bytes = file_.at(offset_ + size);
        if (bytes.empty()) break;
        const std::size_t room = std::min(bytes.size(), kSegmentBytes - size);
        std::size_t taken = 0;
        if (utf16) {
            // a unit is CR or LF when its high byte is zero and its low byte is one
            const std::size_t low = encoding_ == Encoding::utf16LittleEndian ? 0 : 1;
            for (; taken < room && !lineEnded; ++taken) {
                raw[size + taken] = bytes[taken];
                const std::size_t held = size + taken + 1;
                lineEnded = held % 2 == 0 && isLineEnd(raw[held - 2 + low]) && raw[held - 1 - low] == '\0';
            }
        } else {
            const std::size_t end = lineEndFrom(bytes.substr(0, room), 0);
            taken = std::min(room, end + 1);
            lineEnded = end < room;
            std::memcpy(raw.data() + size, bytes.data(), taken);
        }
        size += taken;
    }
    if (file_.failed() || size == 0) return false;
    std::size_t used = size;
    if (!lineEnded && size == kSegmentBytes) {
        // cut short by the size: the last character whole, or wholly in the next segment
        if (utf16) {
            const std::size_t low = encoding_ == Encoding::utf16LittleEndian ? 0 : 1;
            const auto unit = static_cast<WCHAR>(static_cast<unsigned char>(raw[used - 2 + low]) |
                                                 static_cast<unsigned char>(raw[used - 1 - low]) << 8);
            if (isHighSurrogate(unit)) used -= 2;
        } else if (const std::size_t cut = utf8Cut({raw.data(), used}); cut != 0) {
            used = cut;
        }
    }
    offset_ += used;
    rawSize_ = used;
    // an odd last byte of UTF-16 is read as if a zero byte followed
    if (utf16 && rawSize_ % 2 != 0) raw[rawSize_++] = '\0';
    return true;
}

bool TextSource::convert() {
    const HeapArray<char>& raw = buffers_.raw;
    HeapArray<WCHAR>& units = buffers_.units;
    units.resize(rawSize_);
    int count = 0;
    if (encoding_ == Encoding::utf8) {
        count = MultiByteToWideChar(CP_UTF8, 0, raw.data(), static_cast<int>(rawSize_), units.data(),
                                    static_cast<int>(rawSize_));
        if (count <= 0) return false;
    } else {
        const bool little = encoding_ == Encoding::utf16LittleEndian;
        for (std::size_t i = 0; i + 1 < rawSize_; i += 2) {
            const auto a = static_cast<unsigned char>(raw[i]);
            const auto b = static_cast<unsigned char>(raw[i + 1]);
            units[static_cast<std::size_t>(count++)] = static_cast<WCHAR>(little ? a | b << 8 : a << 8 | b);
        }
    }
    // at most three bytes for a unit in any ANSI code page (UTF-8)
    HeapArray<char>& text = buffers_.text;
    text.resize(static_cast<std::size_t>(count) * 3);
    const int size = WideCharToMultiByte(CP_ACP, 0, units.data(), count, text.data(), static_cast<int>(text.size()),
                                         nullptr, nullptr);
    if (size <= 0) return false;
    text.resize(static_cast<std::size_t>(size));
    return true;
}

// --- Reading one section.

SectionScanner::SectionScanner(std::string_view foldedSection, KeyVisitor& visitor, LoadHeap& heap)
    : wanted_(foldedSection),
      visitor_(visitor),
      // keys before the first header belong to the section without a name
      place_(wanted_.empty() ? Place::inside : Place::before),
      name_(heap) {
    name_.resize(visitor.longestName() + 1);
    shortestName_ = visitor.shortestName();
}

bool SectionScanner::take(const Segment& segment) {
    const std::string_view text = segment.text;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = lineEndFrom(text, start);
        const std::string_view part = text.substr(start, end - start);
        // a CR LF pair ends a line once: the empty line between them would change nothing
        const std::size_t next = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
        if (place_ == Place::inside && line_ == Line::start && end != text.size()) {
            // the whole line is here: read at once, as most lines are
            takeLine(part, segment, start);
            if (place_ == Place::after || done_) return false;
            start = next;
            continue;
        }
        if (place_ == Place::inside) takeInside(part, segment, start);
        else takeOutside(part);
        // the line goes on in the next segment
        if (end == text.size()) break;
        endLine();
        // the section has ended, or the visitor has what it needs: nothing more is read
        if (place_ == Place::after || done_) return false;
        start = next;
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
    if (foldNext(c, trailByteNext_) != wanted_[matched_]) return Header::no;
    ++matched_;
    return Header::name;
}

// A whole line inside the section, at byte `at` of the segment: what takeInside() and endLine()
// do for a line given in parts.
void SectionScanner::takeLine(std::string_view line, const Segment& segment, std::size_t at) {
    const std::size_t blanks = leadingBlanks(line);
    line.remove_prefix(blanks);
    at += blanks;
    if (line.empty() || line.front() == kComment) return;
    if (line.front() == kSectionOpen && line.find(kSectionClose) != std::string_view::npos) {
        place_ = Place::after;  // another section starts
        return;
    }
    // names are short: a loop finds the '=' sooner than a search call
    std::size_t assign = 0;
    while (assign < line.size() && line[assign] != kAssign) ++assign;
    if (assign == line.size()) return;
    const std::string_view name = line.substr(0, endOfNonBlanks(line.substr(0, assign)));
    if (name.size() >= name_.size() || name.size() < shortestName_ || !visitor_.wants(name)) return;
    std::string_view value = line.substr(assign + 1);
    const std::size_t valueBlanks = leadingBlanks(value);
    value.remove_prefix(valueBlanks);
    value = value.substr(0, endOfNonBlanks(value));
    ValuePlace place{segment.offset, at + assign + 1 + valueBlanks, value.size()};
    if (value.empty()) place = ValuePlace{};
    const std::string_view unquoted = unquote(value);
    if (unquoted.size() != value.size()) {
        ++place.skip;
        place.length -= 2;
    }
    // a NUL byte ends the value
    if (!unquoted.empty() && unquoted.front() == '\0') place.length = 0;
    if (!visitor_.take(place)) done_ = true;
}

// A part of a line inside the section, at byte `at` of the segment.
void SectionScanner::takeInside(std::string_view part, const Segment& segment, std::size_t at) {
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
        const std::size_t assign = part.find(kAssign);
        takeName(part.substr(0, assign));
        if (assign == std::string_view::npos) return;
        // a name longer or shorter than any the visitor wants, or one it does not want: the value
        // is not read
        const bool wanted =
            nameEnd_ < name_.size() && nameEnd_ >= shortestName_ && visitor_.wants({name_.data(), nameEnd_});
        line_ = wanted ? Line::value : Line::skipped;
        part.remove_prefix(assign + 1);
        at += assign + 1;
    }
    if (line_ == Line::value) takeValue(part, segment, at);
}

void SectionScanner::takeName(std::string_view part) noexcept {
    const std::size_t end = endOfNonBlanks(part);
    if (end != 0) nameEnd_ = nameSeen_ + end;
    if (nameSeen_ < name_.size()) {
        const std::size_t kept = std::min(part.size(), name_.size() - nameSeen_);
        std::memcpy(name_.data() + nameSeen_, part.data(), kept);
    }
    nameSeen_ += part.size();
}

void SectionScanner::takeValue(std::string_view part, const Segment& segment, std::size_t at) noexcept {
    if (!valueStarted_) {
        const std::size_t blanks = leadingBlanks(part);
        part.remove_prefix(blanks);
        if (part.empty()) return;
        valueStarted_ = true;
        value_ = ValuePlace{segment.offset, at + blanks, 0};
    }
    for (std::size_t i = 0; valueSeen_ + i < sizeof valueFirst_ && i < part.size(); ++i)
        valueFirst_[valueSeen_ + i] = part[i];
    if (const std::size_t end = endOfNonBlanks(part); end != 0) {
        valueEnd_ = valueSeen_ + end;
        valueLast_ = part[end - 1];
    }
    valueSeen_ += part.size();
}

void SectionScanner::endLine() {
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
    valueStarted_ = false;
    valueSeen_ = valueEnd_ = 0;
    valueFirst_[0] = valueFirst_[1] = valueLast_ = 0;
}

// The line of a wanted key has ended: where its value lies.
void SectionScanner::endKey() {
    ValuePlace value = valueStarted_ ? value_ : ValuePlace{};
    if (valueStarted_) {
        value.length = valueEnd_;
        const char first = valueFirst_[0];
        const bool quoted = valueEnd_ >= 2 && (first == '"' || first == '\'') && valueLast_ == first;
        if (quoted) {
            ++value.skip;
            value.length -= 2;
        }
        // a NUL byte ends the value
        if (value.length != 0 && valueFirst_[quoted ? 1 : 0] == '\0') value.length = 0;
    }
    if (!visitor_.take(value)) done_ = true;
}

}  // namespace profile::detail

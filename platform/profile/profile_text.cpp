#include "profile_text.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace profile::detail {

namespace {

constexpr char kComment = ';';
constexpr char kSectionOpen = '[';
constexpr char kSectionClose = ']';
constexpr char kAssign = '=';

// Finds the line ends (CR or LF) of a text in order, each kind searched for once over the text.
class LineEnds {
public:
    explicit LineEnds(std::string_view text) noexcept : text_(text), cr_(find('\r', 0)), lf_(find('\n', 0)) {}
    // The first line end at or after start, or the text's size when there is none.
    std::size_t next(std::size_t start) noexcept {
        if (cr_ < start) cr_ = find('\r', start);
        if (lf_ < start) lf_ = find('\n', start);
        return std::min(cr_, lf_);
    }

private:
    std::size_t find(char c, std::size_t start) const noexcept {
        if (start >= text_.size()) return text_.size();
        const void* found = std::memchr(text_.data() + start, c, text_.size() - start);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) : text_.size();
    }

    std::string_view text_;
    std::size_t cr_, lf_;  // the next of each kind found so far
};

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

// One byte of a name as names compare, given whether it follows an odd run of lead bytes (then
// it is a trail byte, kept as it is even where it looks like an ASCII capital). Updates that
// state for the next byte.
char foldNext(char c, bool& trailByteNext) noexcept {
    const bool trail = trailByteNext;
    trailByteNext = isLeadByte(c) && !trail;
    return !trail && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isHighSurrogate(WCHAR unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }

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

std::string foldName(std::string_view name) {
    std::string folded(name);
    bool trailByteNext = false;
    for (char& c : folded) c = foldNext(c, trailByteNext);
    return folded;
}

bool isNamed(std::string_view name, std::string_view folded) noexcept {
    if (name.size() != folded.size()) return false;
    bool trailByteNext = false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (foldNext(name[i], trailByteNext) != folded[i]) return false;
    return true;
}

// --- The keys of one section.

void SectionKeys::add(std::string_view name, std::string_view value) {
    keys_.push_back(Key{names_.size(), name.size(), values_.size(), value.size()});
    names_ += foldName(name);
    values_ += value;
}

void SectionKeys::seal() {
    const auto byName = [this](const Key& a, const Key& b) { return nameOf(a) < nameOf(b); };
    // stable: of equal names the first in the file stays first, and is the one kept
    std::stable_sort(keys_.begin(), keys_.end(), byName);
    const auto sameName = [this](const Key& a, const Key& b) { return nameOf(a) == nameOf(b); };
    keys_.erase(std::unique(keys_.begin(), keys_.end(), sameName), keys_.end());
}

void SectionKeys::clear() noexcept {
    keys_.clear();
    names_.clear();
    values_.clear();
}

std::vector<SectionKeys::Key>::const_iterator SectionKeys::lowerBound(std::string_view foldedName) const noexcept {
    return std::lower_bound(keys_.begin(), keys_.end(), foldedName,
                            [this](const Key& key, std::string_view name) { return nameOf(key) < name; });
}

bool SectionKeys::find(std::string_view foldedName, std::string_view& value) const noexcept {
    const auto found = lowerBound(foldedName);
    if (found == keys_.end() || nameOf(*found) != foldedName) return false;
    value = valueOf(*found);
    return true;
}

UINT SectionKeys::highestNumbered(std::string_view foldedPrefix) const noexcept {
    constexpr std::size_t kMostDigits = 10;  // 2147483647
    UINT highest = 0;
    // the names that begin with the prefix are neighbours in sorted order
    for (auto key = lowerBound(foldedPrefix); key != keys_.end(); ++key) {
        const std::string_view name = nameOf(*key);
        if (name.substr(0, foldedPrefix.size()) != foldedPrefix) break;
        const std::string_view digits = name.substr(foldedPrefix.size());
        if (digits.empty() || digits.size() > kMostDigits || digits.front() == '0' ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        unsigned long long number = 0;
        for (char c : digits) number = number * 10 + static_cast<unsigned>(c - '0');
        if (number <= INT_MAX) highest = std::max(highest, static_cast<UINT>(number));
    }
    return highest;
}

// --- Reading one section from a file's bytes.

SectionReader::SectionReader(std::string foldedSection, SectionKeys& keys)
    : wanted_(std::move(foldedSection)),
      keys_(keys),
      // keys before the first header belong to the section without a name
      place_(wanted_.empty() ? Place::inside : Place::before) {}

bool SectionReader::take(std::string_view bytes) {
    if (encoding_ == Encoding::unknown) {
        const std::size_t used = std::min(bytes.size(), 2 - mark_.size());
        mark_.append(bytes.substr(0, used));
        bytes.remove_prefix(used);
        if (mark_.size() < 2) return true;
        encoding_ = encodingOf(mark_);
        // a byte-order mark of UTF-16 is no text
        if (encoding_ == Encoding::bytes && !takeText(mark_)) return false;
    }
    return encoding_ == Encoding::bytes ? takeText(bytes) : takeUtf16(bytes);
}

void SectionReader::finish() {
    if (encoding_ == Encoding::unknown) {
        // fewer than two bytes: no mark
        encoding_ = Encoding::bytes;
        takeText(mark_);
    } else if (encoding_ != Encoding::bytes && !failed_) {
        // an odd last byte is read as if a zero byte followed
        if (!pendingByte_.empty()) takeUtf16(std::string_view("\0", 1));
        convertUnits(true);
    }
    if (place_ != Place::after) endLine();
    if (failed_) keys_.clear();
    else keys_.seal();
}

SectionReader::Encoding SectionReader::encodingOf(std::string_view mark) noexcept {
    const auto first = static_cast<unsigned char>(mark[0]);
    const auto second = static_cast<unsigned char>(mark[1]);
    if (first == 0xFF && second == 0xFE) return Encoding::utf16LittleEndian;
    if (first == 0xFE && second == 0xFF) return Encoding::utf16BigEndian;
    return Encoding::bytes;
}

bool SectionReader::takeUtf16(std::string_view bytes) {
    const auto unitOf = [this](char first, char second) {
        const auto a = static_cast<unsigned char>(first);
        const auto b = static_cast<unsigned char>(second);
        return static_cast<WCHAR>(encoding_ == Encoding::utf16LittleEndian ? a | b << 8 : a << 8 | b);
    };
    std::size_t i = 0;
    if (!pendingByte_.empty() && !bytes.empty()) {
        units_.push_back(unitOf(pendingByte_[0], bytes[0]));
        pendingByte_.clear();
        i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2) units_.push_back(unitOf(bytes[i], bytes[i + 1]));
    if (i < bytes.size()) pendingByte_.assign(1, bytes[i]);
    return convertUnits(false);
}

bool SectionReader::convertUnits(bool last) {
    std::size_t count = units_.size();
    // a high surrogate waits for its pair, which may come with the next piece
    if (!last && count != 0 && isHighSurrogate(units_.back())) --count;
    if (count == 0) return true;
    const int units = static_cast<int>(count);  // at most one piece's worth
    const int size = WideCharToMultiByte(CP_ACP, 0, units_.data(), units, nullptr, 0, nullptr, nullptr);
    converted_.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (size <= 0 || WideCharToMultiByte(CP_ACP, 0, units_.data(), units, &converted_[0], size, nullptr, nullptr) != size) {
        // text that cannot be converted reads as an empty file
        failed_ = true;
        return false;
    }
    units_.erase(0, count);
    return takeText(converted_);
}

bool SectionReader::takeText(std::string_view text) {
    if (place_ == Place::after) return false;
    LineEnds ends(text);
    for (std::size_t start = 0;;) {
        const std::size_t end = ends.next(start);
        const std::string_view part = text.substr(start, end - start);
        if (place_ == Place::inside) takeInside(part);
        else takeOutside(part);
        if (end == text.size()) return true;
        endLine();
        // the section has ended: nothing more of the file is needed
        if (place_ == Place::after) return false;
        start = end + 1;
    }
}

void SectionReader::takeInside(std::string_view part) {
    if (skipLine_) return;
    if (line_.empty()) {
        // blanks before a line's first character are never kept, and a comment is not read on
        while (!part.empty() && isBlank(part.front())) part.remove_prefix(1);
        if (part.empty()) return;
        if (part.front() == kComment) {
            skipLine_ = true;
            return;
        }
    }
    line_.append(part);
}

void SectionReader::takeOutside(std::string_view part) noexcept {
    for (const char c : part) {
        // not the wanted header: the rest of the line does not matter
        if (header_ == Header::no) return;
        header_ = nextHeaderState(c);
    }
}

SectionReader::Header SectionReader::nextHeaderState(char c) noexcept {
    switch (header_) {
        case Header::leadingBlanks:
            if (isBlank(c)) return Header::leadingBlanks;
            return c == kSectionOpen ? Header::blanksAfterOpen : Header::no;
        case Header::blanksAfterOpen:
            if (isBlank(c)) return Header::blanksAfterOpen;
            return nameState(c);
        case Header::name:
            return nameState(c);
        case Header::blanksAfterName:
            if (isBlank(c)) return Header::blanksAfterName;
            return c == kSectionClose ? Header::closed : Header::no;
        case Header::closed:
            // a later ']' would close the header instead, leaving more than the name inside
            return c == kSectionClose ? Header::no : Header::closed;
        case Header::no:
            break;
    }
    return Header::no;
}

SectionReader::Header SectionReader::nameState(char c) noexcept {
    if (matched_ == wanted_.size()) {
        if (isBlank(c)) return Header::blanksAfterName;
        return c == kSectionClose ? Header::closed : Header::no;
    }
    if (foldNext(c, trailByteNext_) != wanted_[matched_]) return Header::no;
    ++matched_;
    return Header::name;
}

void SectionReader::endLine() {
    if (place_ == Place::inside) endLineInside();
    else if (header_ == Header::closed) place_ = Place::inside;
    line_.clear();
    skipLine_ = false;
    header_ = Header::leadingBlanks;
    matched_ = 0;
    trailByteNext_ = false;
}

void SectionReader::endLineInside() {
    const std::string_view line = trimBlanks(line_);
    if (line.empty()) return;
    if (line.front() == kSectionOpen && line.rfind(kSectionClose) != std::string_view::npos) {
        // another section starts: the first of the wanted name has ended
        place_ = Place::after;
        return;
    }
    const std::size_t assign = line.find(kAssign);
    // a line without '=' holds no key
    if (assign == std::string_view::npos) return;
    std::string_view value = unquote(trimBlanks(line.substr(assign + 1)));
    // a NUL byte ends the value
    value = value.substr(0, value.find('\0'));
    keys_.add(trimBlanks(line.substr(0, assign)), value);
}

}  // namespace profile::detail

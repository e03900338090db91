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
// the end-of-file mark of old text files, which the platform trims as a blank
constexpr char kCtrlZ = '\x1A';
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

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

// Folds bytes in place.
void foldInPlace(char* bytes, std::size_t size) noexcept {
    const FoldTable& table = FoldTable::get();
    if (table.foldsByteByByte()) {
        for (std::size_t i = 0; i < size; ++i) bytes[i] = table.lower(bytes[i]);
        return;
    }
    bool trailByteNext = false;
    for (std::size_t i = 0; i < size; ++i) bytes[i] = table.next(bytes[i], trailByteNext);
}

bool isHighSurrogate(WCHAR unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == kCtrlZ; }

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

// --- The keys of one section.

namespace {

// A 64-bit hash of a name, eight bytes at a time; its top bits choose a bucket. It needs no
// secret: names that share a value cost a binary search, not a scan.
std::uint64_t hashOf(std::string_view name) noexcept {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
    std::uint64_t hash = name.size() * kMultiplier;
    for (;;) {
        std::uint64_t word = 0;
        const std::size_t taken = std::min<std::size_t>(name.size(), sizeof word);
        if (taken != 0) std::memcpy(&word, name.data(), taken);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
        if (taken < sizeof word) break;
        name.remove_prefix(taken);
    }
    hash *= 0xBF58476D1CE4E5B9u;
    return hash ^ hash >> 32;
}

}  // namespace

char* SectionKeys::TextStore::hold(std::size_t size) {
    constexpr std::size_t kBlock = 64 * 1024;
    if (size > left_) {
        // a text longer than a block has a block of its own, and the current one stays current
        const std::size_t block = std::max(size, kBlock);
        blocks_.emplace_back(new char[block]);  // not zeroed: every byte is written before it is read
        if (block != kBlock) return blocks_.back().get();
        free_ = blocks_.back().get();
        left_ = block;
    }
    char* held = free_;
    free_ += size;
    left_ -= size;
    return held;
}

void SectionKeys::TextStore::clear() noexcept {
    blocks_.clear();
    free_ = nullptr;
    left_ = 0;
}

void SectionKeys::add(std::string_view name, std::string_view value) {
    char* text = text_.hold(name.size() + value.size());
    if (!name.empty()) std::memcpy(text, name.data(), name.size());
    if (!value.empty()) std::memcpy(text + name.size(), value.data(), value.size());
    foldInPlace(text, name.size());
    keys_.push_back(Key{text, name.size(), value.size(), hashOf({text, name.size()}), false});
}

std::size_t SectionKeys::bucketOf(std::uint64_t hash) const noexcept {
    return bucketBits_ == 0 ? 0 : static_cast<std::size_t>(hash >> (64 - bucketBits_));
}

void SectionKeys::seal() {
    bucketBits_ = 0;
    while ((std::size_t{1} << bucketBits_) < keys_.size()) ++bucketBits_;
    const std::size_t buckets = std::size_t{1} << bucketBits_;
    // the keys into their buckets, in the file's order within each
    buckets_.assign(buckets + 1, 0);
    for (const Key& key : keys_) ++buckets_[bucketOf(key.hash)];
    for (std::size_t b = 0; b < buckets; ++b) buckets_[b + 1] += buckets_[b];
    // each bucket's end, counted down to its start while its keys are placed from the last
    order_.resize(keys_.size());
    for (std::size_t k = keys_.size(); k-- != 0;)
        order_[--buckets_[bucketOf(keys_[k].hash)]] = Ordered{keys_[k].hash, k};
    // within a bucket by hash value, then name, and of equal names the first in the file first
    const auto before = [this](const Ordered& a, const Ordered& b) {
        if (a.hash != b.hash) return a.hash < b.hash;
        const int order = nameOf(keys_[a.key]).compare(nameOf(keys_[b.key]));
        return order != 0 ? order < 0 : a.key < b.key;
    };
    std::size_t kept = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        const auto first = order_.begin() + static_cast<std::ptrdiff_t>(buckets_[b]);
        const auto last = order_.begin() + static_cast<std::ptrdiff_t>(buckets_[b + 1]);
        if (last - first > 1) std::sort(first, last, before);
        buckets_[b] = kept;
        for (auto k = first; k != last; ++k) {
            const bool repeated = kept != buckets_[b] && order_[kept - 1].hash == k->hash &&
                                  nameOf(keys_[order_[kept - 1].key]) == nameOf(keys_[k->key]);
            if (repeated) continue;
            keys_[k->key].first = true;
            order_[kept++] = *k;
        }
    }
    buckets_[buckets] = kept;
    order_.resize(kept);
}

void SectionKeys::clear() noexcept {
    text_.clear();
    keys_.clear();
    order_.clear();
    buckets_.clear();
    bucketBits_ = 0;
    next_.store(0, std::memory_order_relaxed);
}

bool SectionKeys::isFound(std::size_t index, std::uint64_t hash, std::string_view foldedName) const noexcept {
    const Key& key = keys_[index];
    return key.hash == hash && key.first && nameOf(key) == foldedName;
}

// The index of the key of this name that is first of its name, or keys_.size().
std::size_t SectionKeys::search(std::uint64_t hash, std::string_view foldedName) const noexcept {
    // a caller reading in the file's order: PLS files put a few other keys between File1 and File2
    constexpr std::size_t kTriedFirst = 4;
    const std::size_t next = next_.load(std::memory_order_relaxed);
    for (std::size_t k = next; k < keys_.size() && k < next + kTriedFirst; ++k)
        if (isFound(k, hash, foldedName)) return k;
    if (buckets_.empty()) return keys_.size();
    const std::size_t bucket = bucketOf(hash);
    const auto first = order_.begin() + static_cast<std::ptrdiff_t>(buckets_[bucket]);
    const auto last = order_.begin() + static_cast<std::ptrdiff_t>(buckets_[bucket + 1]);
    const auto found = std::lower_bound(first, last, foldedName, [this, hash](const Ordered& k, std::string_view name) {
        return k.hash != hash ? k.hash < hash : nameOf(keys_[k.key]) < name;
    });
    return found != last && isFound(found->key, hash, foldedName) ? found->key : keys_.size();
}

bool SectionKeys::find(std::string_view foldedName, std::string_view& value) const noexcept {
    const std::size_t found = search(hashOf(foldedName), foldedName);
    if (found == keys_.size()) return false;
    next_.store(found + 1, std::memory_order_relaxed);
    value = valueOf(keys_[found]);
    return true;
}

UINT SectionKeys::highestNumbered(std::string_view foldedPrefix) const noexcept {
    constexpr std::size_t kMostDigits = 10;  // 2147483647
    UINT highest = 0;
    for (const Key& key : keys_) {
        const std::string_view name = nameOf(key);
        if (name.size() <= foldedPrefix.size() || name.compare(0, foldedPrefix.size(), foldedPrefix) != 0) continue;
        const std::string_view digits = name.substr(foldedPrefix.size());
        if (digits.size() > kMostDigits || digits.front() == '0' ||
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
        const std::size_t used = std::min(bytes.size(), kUtf8Mark.size() - mark_.size());
        mark_.append(bytes.substr(0, used));
        bytes.remove_prefix(used);
        if (mark_.size() < kUtf8Mark.size()) return true;
        if (!takeMark()) return false;
    }
    return takeEncoded(bytes);
}

// The first bytes, once three are in or the file has ended: the encoding they name, and what of
// them is text.
bool SectionReader::takeMark() {
    encoding_ = encodingOf(mark_);
    std::string_view text = mark_;
    if (encoding_ == Encoding::utf8) text.remove_prefix(kUtf8Mark.size());
    else if (encoding_ != Encoding::bytes) text.remove_prefix(2);
    return takeEncoded(text);
}

bool SectionReader::takeEncoded(std::string_view bytes) {
    switch (encoding_) {
    case Encoding::bytes: return takeText(bytes);
    case Encoding::utf8: return takeUtf8(bytes, false);
    default: return takeUtf16(bytes);
    }
}

void SectionReader::finish() {
    if (encoding_ == Encoding::unknown) takeMark();
    if (encoding_ == Encoding::utf8 && !failed_) takeUtf8({}, true);
    if (encoding_ != Encoding::bytes && !failed_) {
        // an odd last byte is read as if a zero byte followed
        if (!pendingByte_.empty()) takeUtf16(std::string_view("\0", 1));
        convertUnits(true);
    }
    if (place_ != Place::after) endLine({});
    if (failed_) keys_.clear();
    else keys_.seal();
}

SectionReader::Encoding SectionReader::encodingOf(std::string_view mark) noexcept {
    if (mark.size() < 2) return Encoding::bytes;
    const auto first = static_cast<unsigned char>(mark[0]);
    const auto second = static_cast<unsigned char>(mark[1]);
    if (first == 0xFF && second == 0xFE) return Encoding::utf16LittleEndian;
    if (first == 0xFE && second == 0xFF) return Encoding::utf16BigEndian;
    return mark.substr(0, kUtf8Mark.size()) == kUtf8Mark ? Encoding::utf8 : Encoding::bytes;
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

// Where UTF-8 bytes may be cut without cutting a character: before a lead byte whose sequence
// the bytes do not hold whole.
std::size_t SectionReader::utf8Cut(std::string_view bytes) noexcept {
    constexpr std::size_t kLongestSequence = 4;
    for (std::size_t back = 1; back <= std::min(bytes.size(), kLongestSequence); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

bool SectionReader::takeUtf8(std::string_view bytes, bool last) {
    pendingUtf8_.append(bytes);
    const std::size_t cut = last ? pendingUtf8_.size() : utf8Cut(pendingUtf8_);
    if (cut != 0) {
        const int count = static_cast<int>(cut);  // at most one piece's worth and a character
        const int units = MultiByteToWideChar(CP_UTF8, 0, pendingUtf8_.data(), count, nullptr, 0);
        const std::size_t held = units_.size();
        units_.resize(held + (units > 0 ? static_cast<std::size_t>(units) : 0));
        if (units <= 0 || MultiByteToWideChar(CP_UTF8, 0, pendingUtf8_.data(), count, &units_[held], units) != units) {
            failed_ = true;
            return false;
        }
        pendingUtf8_.erase(0, cut);
    }
    return last || convertUnits(false);
}

bool SectionReader::convertUnits(bool last) {
    std::size_t count = units_.size();
    // a high surrogate waits for its pair, which may come with the next piece
    if (!last && count != 0 && isHighSurrogate(units_.back())) --count;
    if (count == 0) return true;
    const int units = static_cast<int>(count);  // at most one piece's worth
    const int size = WideCharToMultiByte(CP_ACP, 0, units_.data(), units, nullptr, 0, nullptr, nullptr);
    converted_.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (size <= 0 ||
        WideCharToMultiByte(CP_ACP, 0, units_.data(), units, &converted_[0], size, nullptr, nullptr) != size) {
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
        if (end == text.size()) {
            // the line goes on in the next piece
            if (place_ == Place::inside) takeInside(part);
            else takeOutside(part);
            return true;
        }
        endLine(part);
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

SectionReader::Header SectionReader::nameState(char c) noexcept {
    if (matched_ == wanted_.size()) {
        if (isBlank(c)) return Header::blanksAfterName;
        return c == kSectionClose ? Header::closed : Header::no;
    }
    if (foldNext(c, trailByteNext_) != wanted_[matched_]) return Header::no;
    ++matched_;
    return Header::name;
}

void SectionReader::endLine(std::string_view lastPart) {
    if (place_ == Place::inside) {
        if (line_.empty() && !skipLine_) {
            // the whole line lies in this piece: read where it lies
            readLineInside(lastPart);
        } else {
            takeInside(lastPart);
            if (!skipLine_) readLineInside(line_);
        }
    } else {
        takeOutside(lastPart);
        if (header_ == Header::closed) place_ = Place::inside;
    }
    line_.clear();
    skipLine_ = false;
    header_ = Header::leadingBlanks;
    matched_ = 0;
    trailByteNext_ = false;
}

void SectionReader::readLineInside(std::string_view line) {
    line = trimBlanks(line);
    if (line.empty() || line.front() == kComment) return;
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

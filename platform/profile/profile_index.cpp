#include "profile_index.h"

#include <algorithm>
#include <climits>

namespace profile::detail {

namespace {

constexpr std::string_view kCountName = "numberofentries";
constexpr std::string_view kFilePrefix = "file";
constexpr std::size_t kMostDigits = 10;  // 2147483647, the largest n that "File%d" writes
constexpr unsigned kLengthBits = 24;
constexpr std::uint64_t kLongestLength = (std::uint64_t{1} << kLengthBits) - 1;
constexpr std::uint64_t kLargestOffset = (std::uint64_t{1} << 40) - 1;

}  // namespace

Reading::Reading(const char* fileName) : file_(locateProfile(fileName), heap_), held_(heap_), buffers_(heap_) {
    hasText_ = file_.isOpen() && textStartOf(file_, start_);
}

bool Reading::scan(std::string_view foldedSection, KeyVisitor& visitor) {
    if (!hasText_) return true;
    SectionScanner scanner(foldedSection, start_.encoding, visitor, heap_);
    std::uint64_t offset = start_.offset;
    Segment segment;
    bool more = true;
    while (more && nextSegment(file_, start_.encoding, buffers_, offset, segment)) more = scanner.take(segment);
    if (file_.failed()) return false;
    if (more) scanner.finish();
    return true;
}

bool OneKey::take(const ValuePlace& place) {
    found = true;
    value = place;
    return false;  // the first of the name is the one
}

PlaylistIndex::PlaylistIndex(LoadHeap& heap)
    : files_(HeapAllocator<Record>(heap)), places_(HeapAllocator<Place>(heap)) {}

std::size_t PlaylistIndex::longestName() const noexcept {
    return std::max(kCountName.size(), kFilePrefix.size() + kMostDigits);
}

namespace {

// Whether a name is this lower-case ASCII text as names compare. No folding is needed: a lead
// byte of a double-byte character is no ASCII letter, so a name that holds one differs before
// the byte after it, whose folding the lead byte would change.
bool isAsciiName(std::string_view name, std::string_view lower) noexcept {
    if (name.size() != lower.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (asciiLower(name[i]) != lower[i]) return false;
    return true;
}

}  // namespace

bool PlaylistIndex::isCountName(std::string_view name) noexcept { return isAsciiName(name, kCountName); }

bool PlaylistIndex::fileNumberOf(std::string_view name, std::uint32_t& n) noexcept {
    if (name.size() <= kFilePrefix.size() || !isAsciiName(name.substr(0, kFilePrefix.size()), kFilePrefix))
        return false;
    const std::string_view digits = name.substr(kFilePrefix.size());
    if (digits.size() > kMostDigits || (digits.front() == '0' && digits.size() > 1)) return false;
    std::uint64_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number > INT_MAX) return false;
    n = static_cast<std::uint32_t>(number);
    return true;
}

std::size_t PlaylistIndex::shortestName() const noexcept { return std::min(kCountName.size(), kFilePrefix.size() + 1); }

bool PlaylistIndex::wants(std::string_view name) {
    countWanted_ = isCountName(name);
    if (countWanted_) return !counted_;
    // a name repeated on the next File line is not wanted: the first of it is kept
    return fileNumberOf(name, wanted_) && (files_.empty() || files_.back().number != wanted_);
}

bool PlaylistIndex::take(const ValuePlace& value) {
    if (countWanted_) {
        count_ = value;
        counted_ = true;
        return true;
    }
    // a value past 2^40 bytes into a file is never found
    if (value.offset <= kLargestOffset) {
        const std::uint64_t length = std::min(value.length, kLongestLength);
        files_.push_back(Record{wanted_, Place{static_cast<std::uint32_t>(value.offset),
                                               static_cast<std::uint32_t>(value.offset >> 32 | length << 8)}});
    }
    return true;
}

void PlaylistIndex::seal() {
    // by number, and of equal numbers the first in the file, which lies first: sorted in place
    const auto before = [](const Record& a, const Record& b) {
        return a.number != b.number ? a.number < b.number : offsetOf(a.place) < offsetOf(b.place);
    };
    if (!std::is_sorted(files_.begin(), files_.end(), before)) std::sort(files_.begin(), files_.end(), before);
    const auto sameNumber = [](const Record& a, const Record& b) { return a.number == b.number; };
    files_.erase(std::unique(files_.begin(), files_.end(), sameNumber), files_.end());
    // numbers that follow each other are the places': moved a record at a time, so that the
    // records' blocks are freed as the places' grow
    if (files_.empty() || files_.back().number - files_.front().number != files_.size() - 1) return;
    first_ = files_.front().number;
    numbered_ = false;
    for (; !files_.empty(); files_.pop_front()) places_.push_back(files_.front().place);
}

std::uint64_t PlaylistIndex::offsetOf(const Place& place) noexcept {
    return place.offsetLow | std::uint64_t{place.offsetHighAndLength & 0xFF} << 32;
}

ValuePlace PlaylistIndex::placeOf(const Place& place) noexcept {
    return ValuePlace{offsetOf(place), place.offsetHighAndLength >> 8};
}

bool PlaylistIndex::count(ValuePlace& value) const noexcept {
    value = count_;
    return counted_;
}

std::size_t PlaylistIndex::lowerBound(std::uint32_t n) const noexcept {
    const std::size_t size = files();
    if (!numbered_) return n <= first_ ? 0 : std::min<std::size_t>(n - first_, size);
    // the reader asks in order: the key after the last one found is the one asked for next
    const std::size_t last = next_;
    if (last < size && files_[last].number >= n && (last == 0 || files_[last - 1].number < n)) return last;
    return static_cast<std::size_t>(std::lower_bound(files_.begin(), files_.end(), n,
                                                     [](const Record& r, std::uint32_t k) { return r.number < k; }) -
                                    files_.begin());
}

bool PlaylistIndex::file(std::uint32_t n, ValuePlace& value) const noexcept {
    const std::size_t found = lowerBound(n);
    if (found == files() || numberAt(found) != n) {
        next_ = found;
        return false;
    }
    next_ = found + 1;
    value = place(found);
    value.record = found;
    return true;
}

UINT PlaylistIndex::nextFile(UINT after) const noexcept {
    if (after == UINT32_MAX) return 0;
    for (std::size_t i = lowerBound(after + 1); i < files(); ++i) {
        if (place(i).length == 0) continue;
        next_ = i;
        return numberAt(i);
    }
    return 0;
}

}  // namespace profile::detail

#include "profile_index.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace profile::detail {

namespace {

constexpr std::string_view kCountName = "numberofentries";
constexpr std::string_view kFilePrefix = "file";
constexpr std::size_t kMostDigits = 10;  // 2147483647, the largest n that "File%d" writes
constexpr unsigned kSkipBits = 16;
constexpr std::uint64_t kLargestOffset = (std::uint64_t{1} << (64 - kSkipBits)) - 1;

}  // namespace

Reading::Reading(const char* fileName) : file_(locateProfile(fileName), heap_), held_(heap_), buffers_(heap_) {
    hasText_ = file_.isOpen() && textStartOf(file_, start_);
}

bool Reading::scan(std::string_view foldedSection, KeyVisitor& visitor) {
    if (!hasText_) return true;
    SectionScanner scanner(foldedSection, visitor, heap_);
    TextSource source = text();
    Segment segment;
    bool more = true;
    while (more && source.next(segment)) more = scanner.take(segment);
    if (source.failed() || file_.failed()) return false;
    if (more) scanner.finish();
    return true;
}

bool OneKey::take(const ValuePlace& place) {
    found = true;
    value = place;
    return false;  // the first of the name is the one
}

PlaylistIndex::PlaylistIndex(Encoding encoding, LoadHeap& heap) noexcept
    : encoding_(encoding), heap_(heap), files_(heap) {}

std::size_t PlaylistIndex::longestName() const noexcept {
    return std::max(kCountName.size(), kFilePrefix.size() + kMostDigits);
}

namespace {

char asciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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
    return fileNumberOf(name, wanted_) && (files_.size() == 0 || files_[files_.size() - 1].number != wanted_);
}

bool PlaylistIndex::take(const ValuePlace& value) {
    if (countWanted_) {
        count_ = value;
        counted_ = true;
        return true;
    }
    // unconverted text is found by its offset alone; converted text by its segment and the text
    // before the value in it, which is less than a segment's converted bytes
    std::uint64_t offset = value.segment;
    std::size_t skip = value.skip;
    if (encoding_ == Encoding::bytes) {
        offset += skip;
        skip = 0;
    }
    // a value past 2^48 bytes into a file is never found
    if (offset <= kLargestOffset) {
        const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(value.length, UINT32_MAX));
        if (files_.size() == files_.capacity()) compact();
        files_.push_back(Record{offset << kSkipBits | skip, length, wanted_});
    }
    return true;
}

void PlaylistIndex::seal() {
    keepFirstOfEach();
    outOfOrder_ = encoding_ == Encoding::bytes && jumpsOften();
}

void PlaylistIndex::keepFirstOfEach() {
    if (!std::is_sorted(files_.data(), files_.data() + files_.size(), numberBefore)) sortByNumber();
    // of equal numbers the first in the file, which the stable sort left first
    std::size_t kept = 0;
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (kept == 0 || files_[kept - 1].number != files_[i].number) files_[kept++] = files_[i];
    files_.resize(kept);
}

// Whether reading the values in order of n makes the file's window read far more often than
// reading them in the file's order would: twice as many reads, and more than one per 256 keys.
bool PlaylistIndex::jumpsOften() const noexcept {
    if (files_.size() == 0) return false;
    std::uint64_t lowest = UINT64_MAX, highest = 0, start = 0;
    std::size_t held = 0, reads = 0;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const std::uint64_t offset = files_[i].place >> kSkipBits;
        lowest = std::min(lowest, offset);
        highest = std::max(highest, offset);
        if (offset >= start && offset - start < held) continue;
        const ProfileFile::Span read = ProfileFile::readFor(offset, start, held);
        start = read.start;
        held = read.size;
        ++reads;
    }
    const std::uint64_t inFileOrder = (highest - lowest) / kReadPiece + 1;
    return reads > 2 * inFileOrder && reads > files_.size() / 256;
}

// Before the keys outgrow their room: the later keys of a number seen before go, so that the
// index holds one record per number however often a file repeats a name. The room doubles only
// when that leaves it more than half full, so each key costs a bounded share of the sorting.
void PlaylistIndex::compact() {
    if (files_.size() == 0) return;
    keepFirstOfEach();
    if (files_.size() <= files_.capacity() / 2) return;
    files_.reserve(files_.capacity() * 2);
}

// A stable sort by number whose cost follows the number of keys alone, whatever their order:
// each key put straight into the slot of its number when the numbers are about as many as the
// keys, as a playlist's are; otherwise a radix sort over the bits the numbers use.
void PlaylistIndex::sortByNumber() {
    constexpr std::size_t kFewest = 4096;  // below this many a comparison sort costs less
    const std::size_t size = files_.size();
    if (size < kFewest) {
        std::stable_sort(files_.data(), files_.data() + size, numberBefore);
        return;
    }
    std::uint32_t lowest = UINT32_MAX, highest = 0;
    for (std::size_t i = 0; i < size; ++i) {
        lowest = std::min(lowest, files_[i].number);
        highest = std::max(highest, files_[i].number);
    }
    if (highest - lowest < 2 * size) placeByNumber(lowest, std::size_t{highest - lowest} + 1);
    else radixSort(highest);
}

// Each key into the slot of its number, the first of a number kept; then the empty slots gone.
void PlaylistIndex::placeByNumber(std::uint32_t lowest, std::size_t numbers) {
    constexpr std::uint32_t kEmpty = UINT32_MAX;  // never a File number
    HeapArray<Record> slots(heap_);
    slots.resize(numbers);
    std::fill(slots.data(), slots.data() + numbers, Record{0, 0, kEmpty});
    for (std::size_t i = 0; i < files_.size(); ++i) {
        Record& slot = slots[files_[i].number - lowest];
        if (slot.number == kEmpty) slot = files_[i];
    }
    std::size_t kept = 0;
    for (std::size_t n = 0; n < numbers; ++n)
        if (slots[n].number != kEmpty) files_[kept++] = slots[n];
    files_.resize(kept);
}

// A stable radix sort, 11 bits at a time, over as many bits as the highest number has.
void PlaylistIndex::radixSort(std::uint32_t highest) {
    constexpr unsigned kDigitBits = 11;
    constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
    HeapArray<Record> sorted(heap_);
    sorted.resize(files_.size());
    HeapArray<std::size_t> starts(heap_);
    starts.resize(kDigits);
    for (unsigned shift = 0; shift < 32 && (highest >> shift) != 0; shift += kDigitBits) {
        std::fill(starts.data(), starts.data() + kDigits, std::size_t{0});
        for (std::size_t i = 0; i < files_.size(); ++i) ++starts[(files_[i].number >> shift) & (kDigits - 1)];
        std::size_t start = 0;
        for (std::size_t d = 0; d < kDigits; ++d) start += std::exchange(starts[d], start);
        for (std::size_t i = 0; i < files_.size(); ++i)
            sorted[starts[(files_[i].number >> shift) & (kDigits - 1)]++] = files_[i];
        files_.swap(sorted);
    }
}

void PlaylistIndex::clear() noexcept {
    counted_ = false;
    outOfOrder_ = false;
    files_.resize(0);
}

ValuePlace PlaylistIndex::placeOf(const Record& record) noexcept {
    constexpr std::uint64_t kSkipMask = (std::uint64_t{1} << kSkipBits) - 1;
    return ValuePlace{record.place >> kSkipBits, static_cast<std::size_t>(record.place & kSkipMask), record.length};
}

bool PlaylistIndex::count(ValuePlace& value) const noexcept {
    value = count_;
    return counted_;
}

std::size_t PlaylistIndex::lowerBound(std::uint32_t n) const noexcept {
    // the reader asks in order: the key after the last one found is the one asked for next
    const std::size_t size = files_.size();
    const std::size_t last = next_;
    if (last < size && files_[last].number >= n && (last == 0 || files_[last - 1].number < n)) return last;
    const Record* first = files_.data();
    return static_cast<std::size_t>(
        std::lower_bound(first, first + size, n, [](const Record& r, std::uint32_t k) { return r.number < k; }) -
        first);
}

bool PlaylistIndex::file(std::uint32_t n, ValuePlace& value) const noexcept {
    const std::size_t found = lowerBound(n);
    if (found == files_.size() || files_[found].number != n) {
        next_ = found;
        return false;
    }
    next_ = found + 1;
    value = placeOf(files_[found]);
    value.record = found;
    return true;
}

UINT PlaylistIndex::highestFile() const noexcept {
    const std::size_t end = lowerBound(std::uint32_t{INT_MAX} + 1);
    return end == 0 ? 0 : files_[end - 1].number;
}

UINT PlaylistIndex::nextFile(UINT after) const noexcept {
    if (after == UINT32_MAX) return 0;
    for (std::size_t i = lowerBound(after + 1); i < files_.size(); ++i) {
        if (files_[i].length == 0) continue;
        next_ = i;
        return files_[i].number;
    }
    return 0;
}

}  // namespace profile::detail

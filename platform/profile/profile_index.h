// One reading of a profile file, and the index a playlist's reading keeps of it: where the values
// of "NumberOfEntries" and of each "File<n>" key lie, and nothing of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win.h"
#include "profile_file.h"
#include "profile_held.h"
#include "profile_text.h"

namespace profile::detail {

// What one reading holds: its memory, the file opened once, how its text is encoded, and the
// buffers of converted text. A file that cannot be opened or read is one without text.
class Reading {
public:
    explicit Reading(const char* fileName);
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    LoadHeap& heap() noexcept { return heap_; }
    bool hasText() const noexcept { return hasText_; }
    Encoding encoding() const noexcept { return start_.encoding; }
    // The text from its start (after any byte-order mark), or from a value's segment.
    TextSource text() noexcept { return TextSource(file_, start_.encoding, start_.offset, buffers_); }
    TextSource textAt(std::uint64_t segment) noexcept { return TextSource(file_, start_.encoding, segment, buffers_); }

    // Scans the first section of a folded name for a visitor; false when the file's text could not
    // be read or converted to its end, so that what the visitor was told is not the file's.
    bool scan(std::string_view foldedSection, KeyVisitor& visitor);

    // Hands the value's text to consume(part), part after part, until it returns false or the
    // value ends. The value is read again from the file.
    template <class Consume>
    void readValue(const ValuePlace& value, Consume&& consume);

    // Serves the values of the index's File keys from memory from now on, when the file holds
    // them out of the order they are asked in (see PlaylistIndex::outOfOrder).
    void holdValues(const PlaylistIndex& index) { held_.hold(index); }

private:
    template <class Consume>
    void readFromFile(const ValuePlace& value, Consume&& consume);

    LoadHeap heap_;
    ProfileFile file_;
    HeldValues held_;
    TextStart start_;
    ConversionBuffers buffers_;
    bool hasText_ = false;
};

// Where the value of a key of one folded name lies, for a single call.
class OneKey final : public KeyVisitor {
public:
    explicit OneKey(std::string_view foldedName) noexcept : name_(foldedName) {}
    std::size_t longestName() const noexcept override { return name_.size(); }
    std::size_t shortestName() const noexcept override { return name_.size(); }
    bool wants(std::string_view name) override { return isNamed(name, name_); }
    bool take(const ValuePlace& value) override;

    bool found = false;
    ValuePlace value;

private:
    std::string_view name_;
};

// The keys a playlist's reading asks for: the first "NumberOfEntries", and for each n the first
// key named "File" and n in 0 .. 2^31 - 1 as "%d" writes it, in 16 bytes each. Kept in order of n, so a
// lookup is a step from the last one when the reader asks in order, and a binary search
// otherwise: no name that a file holds changes the cost of the parse or of a lookup.
class PlaylistIndex final : public KeyVisitor {
public:
    PlaylistIndex(Encoding encoding, LoadHeap& heap) noexcept;
    std::size_t longestName() const noexcept override;
    std::size_t shortestName() const noexcept override;
    bool wants(std::string_view name) override;
    bool take(const ValuePlace& value) override;
    // Once every key is in: sorted by n, the first of each n kept.
    void seal();
    // Forgets every key: the file's text was not read whole.
    void clear() noexcept;

    // The n that a name gives, if it is "File" and n in 0 .. 2^31 - 1 as "%d" writes it, names
    // compared as the profile compares them.
    static bool fileNumberOf(std::string_view name, std::uint32_t& n) noexcept;
    // Whether a name is "NumberOfEntries", names compared as the profile compares them.
    static bool isCountName(std::string_view name) noexcept;

    // Whether values asked for in order of n would be read far apart in the file, more often than
    // a small share of the File keys; only for unconverted text, whose places are file offsets.
    bool outOfOrder() const noexcept { return outOfOrder_; }
    // The File keys in order of n, and the place of the i-th one.
    std::size_t files() const noexcept { return files_.size(); }
    ValuePlace place(std::size_t i) const noexcept { return placeOf(files_[i]); }

    bool count(ValuePlace& value) const noexcept;
    bool file(std::uint32_t n, ValuePlace& value) const noexcept;
    // The highest n with a File<n> key; 0 when there is none.
    UINT highestFile() const noexcept;
    // The smallest n greater than `after` whose File<n> key has a value that is not empty; 0 when
    // there is none.
    UINT nextFile(UINT after) const noexcept;

private:
    struct Record {
        std::uint64_t place;  // the segment's offset, then 16 bits of the skip into it
        std::uint32_t length;
        std::uint32_t number;
    };
    static bool numberBefore(const Record& a, const Record& b) noexcept { return a.number < b.number; }
    static ValuePlace placeOf(const Record& record) noexcept;
    std::size_t lowerBound(std::uint32_t n) const noexcept;
    void keepFirstOfEach();
    void sortByNumber();
    void placeByNumber(std::uint32_t lowest, std::size_t numbers);
    void radixSort(std::uint32_t highest);
    void compact();
    bool jumpsOften() const noexcept;

    Encoding encoding_;
    LoadHeap& heap_;
    // the key wanted last: the count, or File<n>
    bool countWanted_ = false;
    std::uint32_t wanted_ = 0;
    bool counted_ = false;
    bool outOfOrder_ = false;
    ValuePlace count_;
    HeapArray<Record> files_;
    // where the last lookup ended: the reader asks for File1, File2, ... in turn
    mutable std::size_t next_ = 0;
};

template <class Consume>
void Reading::readValue(const ValuePlace& value, Consume&& consume) {
    if (value.length == 0 || !hasText_) return;
    std::string_view held;
    if (!held_.holding() || value.record == SIZE_MAX || !held_.find(file_, value.record, held)) {
        readFromFile(value, consume);
        return;
    }
    if (!held.empty() && !consume(held)) return;
    // a value longer than what is held: the rest from the file
    if (held.size() == kHeldValueBytes && value.length > held.size())
        readFromFile(ValuePlace{value.segment + held.size(), 0, value.length - held.size()}, consume);
}

template <class Consume>
void Reading::readFromFile(const ValuePlace& value, Consume&& consume) {
    TextSource source = textAt(value.segment);
    std::size_t skip = value.skip;
    std::uint64_t left = value.length;
    for (Segment segment; left != 0 && source.next(segment);) {
        std::string_view text = segment.text;
        if (skip >= text.size()) {
            skip -= text.size();
            continue;
        }
        text.remove_prefix(skip);
        skip = 0;
        if (text.size() > left) text = text.substr(0, static_cast<std::size_t>(left));
        left -= text.size();
        if (!consume(text)) return;
    }
}

}  // namespace profile::detail

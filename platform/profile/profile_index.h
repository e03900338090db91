// One reading of a profile file, and the index a playlist's reading keeps of it: where the values
// of "NumberOfEntries" and of each "File<n>" key lie, and nothing of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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
    Encoding encoding() const noexcept { return start_.encoding; }

    // Scans the first section of a folded name for a visitor; false when the file could not be
    // read to its end, so that what the visitor was told is not the file's.
    bool scan(std::string_view foldedSection, KeyVisitor& visitor);

    // Hands the value's text to consume(part), part after part, until it returns false or the
    // value ends. The value is read again from the file, or from the values held.
    template <class Consume>
    void readValue(const ValuePlace& value, Consume&& consume);

    // Serves the start of the index's File values from memory from now on, a block of them at a
    // time read in the file's order: in whatever order the file holds them, a reader asking in
    // order of n reads the file a few times through (see HeldValues).
    // What the index's sealing freed is given back first, so that the block does not come on
    // top of it.
    void holdValues(const PlaylistIndex& index) {
        heap_.giveBackFreed();
        held_.hold(index, start_.encoding);
    }

private:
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
    OneKey(std::string_view foldedName, Encoding encoding) noexcept : name_(foldedName), encoding_(encoding) {}
    std::size_t longestName() const noexcept override { return name_.size(); }
    std::size_t shortestName() const noexcept override { return name_.size(); }
    bool wants(std::string_view name) override { return isNamed(name, name_, encoding_); }
    bool take(const ValuePlace& value) override;

    bool found = false;
    ValuePlace value;

private:
    std::string_view name_;
    Encoding encoding_;
};

// The keys a playlist's reading asks for: the first "NumberOfEntries", and for each n the first
// key named "File" and n in 0 .. 2^31 - 1 as "%d" writes it, in 12 bytes each, or in 8 once the
// file is read when the numbers follow each other without a gap (as a playlist's do): a record's
// number is then its place. Kept in order of n, so a lookup is the number less the first when
// the numbers follow each other, else a step from the last one when the reader asks in order and
// a binary search otherwise: no name that a file holds changes the cost of the parse or of a
// lookup.
class PlaylistIndex final : public KeyVisitor {
public:
    explicit PlaylistIndex(LoadHeap& heap);
    std::size_t longestName() const noexcept override;
    std::size_t shortestName() const noexcept override;
    bool wants(std::string_view name) override;
    bool take(const ValuePlace& value) override;
    // Once every key is in: sorted by n, the first of each n kept, and without their numbers
    // when they follow each other.
    void seal();

    // The n that a name gives, if it is "File" and n in 0 .. 2^31 - 1 as "%d" writes it, names
    // compared as the profile compares them.
    static bool fileNumberOf(std::string_view name, std::uint32_t& n) noexcept;
    // Whether a name is "NumberOfEntries", names compared as the profile compares them.
    static bool isCountName(std::string_view name) noexcept;

    // The File keys in order of n, the place of the i-th one, and the bytes a key takes.
    std::size_t files() const noexcept { return numbered_ ? files_.size() : places_.size(); }
    ValuePlace place(std::size_t i) const noexcept { return placeOf(numbered_ ? files_[i].place : places_[i]); }
    std::size_t bytesPerKey() const noexcept { return numbered_ ? sizeof(Record) : sizeof(Place); }

    bool count(ValuePlace& value) const noexcept;
    bool file(std::uint32_t n, ValuePlace& value) const noexcept;
    // The smallest n greater than `after` whose File<n> key has a value that is not empty; 0 when
    // there is none.
    UINT nextFile(UINT after) const noexcept;

private:
    // The value's offset in 40 bits and its length in 24 (a longer value is read to its first
    // 16 MiB), in two words, so that a record takes 12 bytes with its number on every target.
    struct Place {
        std::uint32_t offsetLow;
        std::uint32_t offsetHighAndLength;
    };
    struct Record {
        std::uint32_t number;
        Place place;
    };
    static std::uint64_t offsetOf(const Place& place) noexcept;
    static ValuePlace placeOf(const Place& place) noexcept;
    std::uint32_t numberAt(std::size_t i) const noexcept {
        return numbered_ ? files_[i].number : first_ + static_cast<std::uint32_t>(i);
    }
    std::size_t lowerBound(std::uint32_t n) const noexcept;

    // the key wanted last: the count, or File<n>
    bool countWanted_ = false;
    std::uint32_t wanted_ = 0;
    bool counted_ = false;
    ValuePlace count_;
    // grown a small block at a time, never copied: no room is kept for growth
    std::deque<Record, HeapAllocator<Record>> files_;
    // once sealed, when the numbers run from first_ without a gap: the places alone
    bool numbered_ = true;
    std::uint32_t first_ = 0;
    std::deque<Place, HeapAllocator<Place>> places_;
    // where the last lookup ended: the reader asks for File1, File2, ... in turn
    mutable std::size_t next_ = 0;
};

template <class Consume>
void Reading::readValue(const ValuePlace& value, Consume&& consume) {
    if (value.length == 0 || !hasText_) return;
    ValueText text(start_.encoding, buffers_);
    std::uint64_t from = value.offset;
    std::uint64_t left = value.length;
    std::string_view bytes;
    bool held = value.record != SIZE_MAX && held_.find(file_, value.record, bytes);
    // what is held of the value, then the rest in the file's order
    while (left != 0 && (held || !(bytes = file_.at(from)).empty())) {
        held = false;
        if (bytes.size() > left) bytes = bytes.substr(0, static_cast<std::size_t>(left));
        if (!text.take(bytes, consume)) return;
        from += bytes.size();
        left -= bytes.size();
    }
    text.finish(consume);
}

}  // namespace profile::detail

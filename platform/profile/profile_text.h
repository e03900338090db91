// The profile syntax: how a file's bytes become text, lines, sections, keys and values, how names
// compare, and the keys of the one section a reading keeps.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win.h"
#include "profile_file.h"

namespace profile::detail {

// Blanks around names and values: space, tab, vertical tab, form feed, Ctrl-Z. CR and LF end
// lines.
bool isBlank(char c) noexcept;
std::string_view trimBlanks(std::string_view s) noexcept;
// Without one pair of matching enclosing quotes, single or double, if it has them.
std::string_view unquote(std::string_view s) noexcept;

// A name as names compare: ASCII letters in lower case, except a byte that is the second of a
// double-byte character of the ANSI code page.
std::string foldName(std::string_view name);
// Whether name, folded, is folded.
bool isNamed(std::string_view name, std::string_view folded) noexcept;

// The keys of one section in the file's order, each name folded, the first of equal names the
// one found. A lookup first tries the few keys after the one found last, so a caller that asks
// for keys in the file's order finds each where it looks first; else a table of hash values
// points at the few names to compare. Names that share a hash value fall back to a binary search
// among themselves, so no choice of names makes the parse or a lookup worse than O(n log n)
// comparisons.
class SectionKeys {
public:
    SectionKeys() = default;
    SectionKeys(const SectionKeys&) = delete;
    SectionKeys& operator=(const SectionKeys&) = delete;

    // A key as the file holds it: name and value trimmed, quotes and what follows a NUL already
    // gone from the value.
    void add(std::string_view name, std::string_view value);
    // Builds the lookup once all keys are in; a later key of a name seen before is never found.
    void seal();
    void clear() noexcept;

    // The value of the key of this folded name, if the section has one.
    bool find(std::string_view foldedName, std::string_view& value) const noexcept;
    // The highest n in 1 .. 2^31 - 1 for which the section holds the folded prefix followed by n
    // in decimal without leading zeros; 0 when it holds none.
    UINT highestNumbered(std::string_view foldedPrefix) const noexcept;

private:
    struct Key {
        const char* text;  // the folded name, then the value, in text_
        std::size_t nameSize, valueSize;
        std::uint64_t hash;  // of the folded name
        bool first;          // no key before it has its name
    };
    static std::string_view nameOf(const Key& key) noexcept { return {key.text, key.nameSize}; }
    static std::string_view valueOf(const Key& key) noexcept { return {key.text + key.nameSize, key.valueSize}; }
    std::size_t bucketOf(std::uint64_t hash) const noexcept;
    bool isFound(std::size_t index, std::uint64_t hash, std::string_view foldedName) const noexcept;
    std::size_t search(std::uint64_t hash, std::string_view foldedName) const noexcept;

    // Bytes that stay where they are written: filled block by block, so that nothing is copied
    // again as the section grows.
    class TextStore {
    public:
        char* hold(std::size_t size);
        void clear() noexcept;

    private:
        std::vector<std::unique_ptr<char[]>> blocks_;
        char* free_ = nullptr;
        std::size_t left_ = 0;
    };

    TextStore text_;  // each key's name and value, next to each other
    std::vector<Key> keys_;
    // once sealed: the keys that are first of their name, by hash value and then name, bucket b
    // (the hash's top bucketBits_ bits) at order_[buckets_[b] .. buckets_[b + 1])
    struct Ordered {
        std::uint64_t hash;  // the key's, here so that ordering and search seldom look further
        std::size_t key;
    };
    std::vector<Ordered> order_;
    std::vector<std::size_t> buckets_;
    unsigned bucketBits_ = 0;
    // where the next lookup looks first: after the key found last (atomic: a const reading may
    // be asked from several threads)
    mutable std::atomic<std::size_t> next_{0};
};

// Reads the keys of the first section of a folded name from a file's bytes given in pieces, and
// asks for no more once that section has ended. Only the lines of that section are held whole;
// every other line is looked at a byte at a time and forgotten, so a reading costs memory for
// the section it keeps, not for the file. UTF-16 text (little- or big-endian) and UTF-8 text,
// each known by its byte-order mark at the start, are converted to the ANSI code page piece by
// piece as they come; without a mark the bytes are the ANSI code page's.
class SectionReader final : public ByteSink {
public:
    SectionReader(std::string foldedSection, SectionKeys& keys);
    bool take(std::string_view bytes) override;
    // The end of the file: the last line, which may have no line end, and the keys sealed.
    void finish();

private:
    enum class Encoding { unknown, bytes, utf8, utf16LittleEndian, utf16BigEndian };
    // Where the reading is: before the section, inside it, or past its end.
    enum class Place { before, inside, after };
    // How far a line outside the section has matched "[" wanted-name blanks "]" non-"]"*, which is
    // the header of the wanted section (the last ']' closes a header).
    enum class Header { leadingBlanks, blanksAfterOpen, name, blanksAfterName, closed, no };

    static Encoding encodingOf(std::string_view mark) noexcept;
    bool takeMark();
    bool takeEncoded(std::string_view bytes);
    static std::size_t utf8Cut(std::string_view bytes) noexcept;
    bool takeUtf8(std::string_view bytes, bool last);
    bool takeUtf16(std::string_view bytes);
    bool convertUnits(bool last);
    bool takeText(std::string_view text);
    void takeInside(std::string_view part);
    void takeOutside(std::string_view part) noexcept;
    Header nextHeaderState(char c) noexcept;
    Header nameState(char c) noexcept;
    void endLine(std::string_view lastPart);
    void readLineInside(std::string_view line);

    std::string wanted_;  // folded
    SectionKeys& keys_;
    Encoding encoding_ = Encoding::unknown;
    std::string mark_;         // the first bytes, until the encoding is known
    std::string pendingByte_;  // an odd byte of UTF-16 waiting for its pair
    std::string pendingUtf8_;  // the start of a UTF-8 character waiting for the rest
    std::basic_string<WCHAR> units_;
    std::string converted_;
    bool failed_ = false;  // the text could not be converted: the file reads as empty
    Place place_;
    std::string line_;       // the current line from its first character, inside the section
    bool skipLine_ = false;  // the current line is a comment
    Header header_ = Header::leadingBlanks;
    std::size_t matched_ = 0;     // bytes of the wanted name matched
    bool trailByteNext_ = false;  // the next byte of the name is the second of a double-byte character
};

}  // namespace profile::detail

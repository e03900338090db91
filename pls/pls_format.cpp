#include "pls/pls_format.h"

#include <algorithm>
#include <cstring>

#include "platform/com_error.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace {

constexpr char kSection[] = "playlist";
constexpr char kCountKey[] = "NumberOfEntries";
constexpr char kEntryKeyPrefix[] = "File";
constexpr UINT kLargestIndex = 0x7FFFFFFF;  // the largest that "File%d" names

// "File1", "File2", ...: the index in decimal without leading zeros, the text "File%d" gives,
// written here by hand since the formatting routine costs a tenth of a whole load.
struct KeyName {
    explicit KeyName(UINT index) noexcept {
        char digits[10];
        std::size_t count = 0;
        do digits[count++] = static_cast<char>('0' + index % 10);
        while ((index /= 10) != 0);
        std::size_t size = sizeof kEntryKeyPrefix - 1;
        std::memcpy(text, kEntryKeyPrefix, size);
        while (count != 0) text[size++] = digits[--count];
        text[size] = '\0';
    }
    char text[16];
};

// The key is a COM string of its own, copied by its byte length from a second conversion.
UniqueBstr keyOf(const char* text) {
    UniqueBstr converted = bstrFromNarrow(text);
    UniqueBstr key(SysAllocStringByteLen(reinterpret_cast<LPCSTR>(converted.get()), SysStringByteLen(converted.get())));
    if (!key.get()) raiseError(E_OUTOFMEMORY);
    return key;
}

// The count the file gives, bounded to the largest index a key is named by: a negative
// "NumberOfEntries" reads as a count above it, and the entries present are still published.
UINT boundedCount(UINT fileCount) noexcept { return std::min(fileCount, kLargestIndex); }

// The indices of one load and the one value buffer they share.
class Walk {
public:
    Walk(EntryCycle& entries, const profile::Section& playlist, const char* fileName) noexcept
        : entries_(entries), playlist_(playlist), fileName_(fileName) {}

    // The whole cycle of the index: the track created, then the value read, then the entry
    // published if the value is not empty. Whether it was.
    bool visit(UINT index) {
        bool published = false;
        entries_.run(
            [&]() -> const char* {
                published = readValue(index);
                return published ? value_ : nullptr;
            },
            fillKey);
        return published;
    }

    // The index's value read first, and the cycle run only for a value that is not empty.
    void visitIfValue(UINT index) {
        if (readValue(index)) entries_.run([&]() -> const char* { return value_; }, fillKey);
    }

    // The next index above this one whose key has a value; 0 when there is none.
    UINT nextWithValue(UINT index) const noexcept { return playlist_.nextFileIndex(index); }

private:
    // An absent key and an empty value alike read as empty.
    bool readValue(UINT index) noexcept {
        playlist_.GetPrivateProfileStringA(kSection, KeyName(index).text, "", value_, PLSFormat::kValueBytes,
                                           fileName_);
        return value_[0] != '\0';
    }
    static void fillKey(UniqueVariant& key, const char* text) { key.attachBstr(keyOf(text)); }

    EntryCycle& entries_;
    const profile::Section& playlist_;
    const char* fileName_;
    char value_[PLSFormat::kValueBytes];
};

}  // namespace

// Every index from 1 to the count, in order, each with its whole cycle (the track created first,
// then the value read), as long as the creations spent on indices without a value stay within
// kCreationsWithoutValue. Once they are spent, an index without a value is skipped without a
// creation: the value is read first, the walk goes straight to the next index whose "File" key
// has a value, and the load ends after the last such index. A file with at most that many
// indices without a value is walked as if there were no budget; no file costs more than its
// "File" keys and that many creations, and no entry it holds is lost.
//
// A track that cannot be created for an index with a value ends the load, which still succeeds:
// the entries before it stay.
void PLSFormat::read(EntryCycle& entries, const SharedString& location) {
    const char* fileName = location.narrow();
    // One opening of the file for the whole load: where its keys lie is found once, the values
    // are read from that open file up to its size at the open, and nothing of it is kept once the
    // load is over.
    const profile::Section playlist(fileName, kSection);
    const UINT count = boundedCount(playlist.GetPrivateProfileIntA(kSection, kCountKey, 0, fileName));
    Walk walk(entries, playlist, fileName);
    try {
        walkIndices(count, walk);
    } catch (const TrackNotCreated&) {
        // the load ends here, with what it added
    }
}

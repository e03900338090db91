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
constexpr DWORD kValueBytes = 261;  // 260 bytes of text and the NUL
constexpr UINT kLargestSignedCount = 0x7FFFFFFF;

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

}  // namespace

UINT PLSFormat::visitedIndices(UINT fileCount, UINT highestKey) noexcept {
    if (fileCount > kLargestSignedCount) return 0;
    return std::min({fileCount, highestKey, kMaxEntries});
}

void PLSFormat::read(EntryCycle& entries, const SharedString& location) {
    const char* fileName = location.narrow();
    // One reading of the file for the whole load: every index sees the same version of it, and
    // nothing of it is kept once the load is over.
    const profile::Section playlist(fileName, kSection);
    const UINT count =
        visitedIndices(playlist.GetPrivateProfileIntA(kSection, kCountKey, 0, fileName), playlist.highestFileIndex());
    char value[kValueBytes];
    for (UINT index = 1; index <= count; ++index) {
        entries.run(
            [&]() -> const char* {
                playlist.GetPrivateProfileStringA(kSection, KeyName(index).text, "", value, kValueBytes, fileName);
                return value[0] != '\0' ? value : nullptr;  // an absent or empty value skips the index
            },
            [](UniqueVariant& key, const char* text) { key.attachBstr(keyOf(text)); });
    }
}

#include "pls/pls_format.h"

#include <cstdio>

#include "platform/profile.h"
#include "storage/com_error.h"
#include "storage/text.h"

namespace {

constexpr char kSection[] = "playlist";
constexpr char kCountKey[] = "NumberOfEntries";
constexpr DWORD kValueBytes = 261;  // 260 bytes of text and the NUL
constexpr UINT kLargestSignedCount = 0x7FFFFFFF;

// "File1", "File2", ...: the index in decimal without leading zeros.
struct KeyName {
    explicit KeyName(UINT index) noexcept { std::snprintf(text, sizeof text, "File%d", static_cast<int>(index)); }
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

UINT PLSFormat::boundedCount(UINT fileCount) noexcept {
    if (fileCount > kLargestSignedCount) return 0;
    return fileCount < kMaxEntries ? fileCount : kMaxEntries;
}

void PLSFormat::read(EntryCycle& entries, const SharedString& location) {
    // The profile reader of our own, on every platform: the platform's searches the file anew on
    // every call, which makes a playlist read key by key quadratic.
    using profile::GetPrivateProfileIntA;
    using profile::GetPrivateProfileStringA;

    const char* fileName = location.narrow();
    const UINT count = boundedCount(GetPrivateProfileIntA(kSection, kCountKey, 0, fileName));
    char value[kValueBytes];
    for (UINT index = 1; index <= count; ++index) {
        entries.run(
            [&]() -> const char* {
                GetPrivateProfileStringA(kSection, KeyName(index).text, "", value, kValueBytes, fileName);
                return value[0] != '\0' ? value : nullptr;  // an absent or empty value skips the index
            },
            [](UniqueVariant& key, const char* text) { key.attachBstr(keyOf(text)); });
    }
}

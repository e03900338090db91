// The platform's two profile-reading calls: a playlist's reading of one section, indexed once,
// and a reading made for one call.
#include "platform/profile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/com_error.h"
#include "profile_calls.h"
#include "profile_index.h"

namespace profile {

namespace {

using detail::OneKey;
using detail::PlaylistIndex;
using detail::Reading;
using detail::ValuePlace;

// The default as the platform gives it back: null reads as empty; trailing spaces go (but never
// the first character), then one pair of enclosing quotes.
std::string_view defaultText(LPCSTR defaultValue) noexcept {
    if (defaultValue == nullptr) return {};
    std::string_view text(defaultValue);
    while (text.size() > 1 && text.back() == ' ') text.remove_suffix(1);
    return detail::unquote(text);
}

DWORD copyOut(std::string_view text, LPSTR buffer, DWORD capacity) noexcept {
    if (buffer == nullptr || capacity == 0) return 0;
    const std::size_t copied = std::min<std::size_t>(text.size(), capacity - 1);
    if (copied != 0) std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
    return static_cast<DWORD>(copied);
}

// Copies a value, read part by part, into the buffer, cut to capacity - 1.
DWORD copyValue(Reading& reading, const ValuePlace& value, LPSTR buffer, DWORD capacity) {
    if (buffer == nullptr || capacity == 0) return 0;
    DWORD copied = 0;
    reading.readValue(value, [&](std::string_view part) {
        const std::size_t end = std::min<std::size_t>(part.size(), capacity - 1 - copied);
        if (end != 0) std::memcpy(buffer + copied, part.data(), end);
        copied += static_cast<DWORD>(end);
        return copied < capacity - 1;
    });
    buffer[copied] = '\0';
    return copied;
}

int digitValue(char c, unsigned base) noexcept {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    return digit >= 0 && static_cast<unsigned>(digit) < base ? digit : -1;
}

// The integer as the platform reads it, from text given part by part: control characters and
// blanks skipped, an optional sign, an optional base prefix ("0x", "0o" or "0b", lower case
// only), then as many digits as there are, all modulo 2^32.
class IntegerReading {
public:
    // False once the rest cannot change the value.
    bool take(std::string_view part) noexcept {
        for (const char c : part) {
            if (step_ == Step::leading && static_cast<unsigned char>(c) <= ' ') continue;
            if (step_ == Step::leading && (c == '-' || c == '+')) {
                negative_ = c == '-';
                step_ = Step::signed_;
            } else if (c == '0' && (step_ == Step::leading || step_ == Step::signed_)) {
                step_ = Step::zero;
            } else if (step_ == Step::zero && (c == 'x' || c == 'o' || c == 'b')) {
                base_ = c == 'x' ? 16 : c == 'o' ? 8 : 2;
                step_ = Step::digits;
            } else {
                step_ = Step::digits;
                const int digit = digitValue(c, base_);
                if (digit < 0) return false;
                value_ = value_ * base_ + static_cast<std::uint32_t>(digit);
            }
        }
        return true;
    }
    UINT value() const noexcept { return negative_ ? 0u - value_ : value_; }

private:
    enum class Step { leading, signed_, zero, digits };

    Step step_ = Step::leading;
    bool negative_ = false;
    unsigned base_ = 10;
    std::uint32_t value_ = 0;
};

UINT readInteger(Reading& reading, const ValuePlace& value) {
    IntegerReading integer;
    reading.readValue(value, [&](std::string_view part) { return integer.take(part); });
    return integer.value();
}

std::string_view trimmed(LPCSTR name) noexcept { return detail::trimBlanks(name ? name : ""); }

// One key of one section, read for one call: false when it is missing.
bool findOnce(Reading& reading, LPCSTR section, LPCSTR key, ValuePlace& value) {
    const std::string name = detail::scannedName(trimmed(key), reading.encoding());
    OneKey wanted(name, reading.encoding());
    if (!reading.scan(detail::scannedName(trimmed(section), reading.encoding()), wanted) || !wanted.found) return false;
    value = wanted.value;
    return true;
}

UINT readIntOnce(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) noexcept {
    try {
        Reading reading(fileName);
        ValuePlace value;
        // an empty value reads as the default, not as 0
        if (findOnce(reading, section, key, value) && value.length != 0) return readInteger(reading, value);
    } catch (...) {
        // memory for the reading could not be had: as if the key were missing
    }
    return static_cast<UINT>(defaultValue);
}

DWORD readStringOnce(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD capacity,
                     LPCSTR fileName) noexcept {
    try {
        Reading reading(fileName);
        ValuePlace value;
        if (findOnce(reading, section, key, value)) return copyValue(reading, value, buffer, capacity);
    } catch (...) {
        // memory for the reading could not be had: as if the key were missing
    }
    return copyOut(defaultText(defaultValue), buffer, capacity);
}

}  // namespace

Section::Section(LPCSTR fileName, LPCSTR sectionName) {
    try {
        fileName_ = fileName ? fileName : "";
        section_ = detail::foldName(trimmed(sectionName), detail::Encoding::bytes);
        if (sectionName == nullptr) return;
        reading_ = std::make_unique<Reading>(fileName);
        index_ = std::make_unique<PlaylistIndex>(reading_->heap());
        if (reading_->scan(detail::scannedName(trimmed(sectionName), reading_->encoding()), *index_)) index_->seal();
        else index_ = std::make_unique<PlaylistIndex>(reading_->heap());  // text not read whole reads as empty
        reading_->holdValues(*index_);
    } catch (const std::bad_alloc&) {
        raiseError(E_OUTOFMEMORY);
    }
}

Section::~Section() = default;

bool Section::isFor(LPCSTR section, LPCSTR fileName) const noexcept {
    return section != nullptr && reading_ && detail::isNamed(trimmed(section), section_, detail::Encoding::bytes) &&
           fileName_ == std::string_view(fileName ? fileName : "");
}

// The place of a key of this reading's section: the index's for the reader's keys, else found
// by a pass over the file opened.
bool Section::find(LPCSTR key, ValuePlace& value) const {
    const std::string_view name = detail::trimBlanks(key);
    std::uint32_t n = 0;
    if (PlaylistIndex::fileNumberOf(name, n)) return index_->file(n, value);
    if (PlaylistIndex::isCountName(name)) return index_->count(value);
    return findOnce(*reading_, section_.c_str(), key, value);
}

UINT Section::GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) const noexcept {
    if (section == nullptr || key == nullptr) return static_cast<UINT>(defaultValue);
    if (!isFor(section, fileName)) return readIntOnce(section, key, defaultValue, fileName);
    try {
        ValuePlace value;
        // an empty value reads as the default, not as 0
        if (find(key, value) && value.length != 0) return readInteger(*reading_, value);
    } catch (...) {
        // memory for the name could not be had: as if the key were missing
    }
    return static_cast<UINT>(defaultValue);
}

DWORD Section::GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD capacity,
                                        LPCSTR fileName) const noexcept {
    // enumerating sections or keys is not offered
    if (section == nullptr || key == nullptr) return copyOut({}, buffer, capacity);
    if (!isFor(section, fileName)) return readStringOnce(section, key, defaultValue, buffer, capacity, fileName);
    try {
        ValuePlace value;
        if (find(key, value)) return copyValue(*reading_, value, buffer, capacity);
    } catch (...) {
        // memory for the name could not be had: as if the key were missing
    }
    return copyOut(defaultText(defaultValue), buffer, capacity);
}

UINT Section::nextFileIndex(UINT after) const noexcept { return index_ ? index_->nextFile(after) : 0; }

// A Section of no file and no section (which allocates nothing) answers every call from a reading
// made for it.
UINT WINAPI GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
    return Section(nullptr, nullptr).GetPrivateProfileIntA(section, key, defaultValue, fileName);
}

DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD capacity,
                                      LPCSTR fileName) {
    return Section(nullptr, nullptr).GetPrivateProfileStringA(section, key, defaultValue, buffer, capacity, fileName);
}

}  // namespace profile

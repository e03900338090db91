// Code pages: the ANSI code page chosen when the library loads, and the conversion routines
// between UTF-16 and UTF-8, 1252 or 932 (codepage_1252.cpp, codepage_932.cpp), with the
// platform's rules for counts, buffers and replacement.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "codepage.h"
#include "internal.h"
#include "platform/native/standin.h"

namespace {

using namespace standin;  // the code pages' parts (codepage.h) and the stand-in's own (internal.h)

constexpr char16_t replacementCharacter = 0xFFFD;
constexpr BYTE defaultByte = '?';

// The value of STANDIN_ACP as a code page the stand-in takes; 0 for any other text.
UINT codePageNamed(const char* setting) noexcept {
    static const struct {
        const char* name;
        UINT codePage;
    } taken[] = {{"65001", CP_UTF8}, {"1252", 1252}, {"932", 932}};
    for (const auto& t : taken)
        if (std::strcmp(setting, t.name) == 0) return t.codePage;
    return 0;
}

// STANDIN_ACP as it was when the library loaded; empty when unset. Any value it does not take
// gives 65001, and StandinCodePageSettingError says so.
const char* const acpVariable = "STANDIN_ACP";
const bool acpGiven = std::getenv(acpVariable) != nullptr;
const std::string acpSetting = acpGiven ? std::getenv(acpVariable) : "";

UINT readAnsiCodePage() noexcept {
    const UINT named = codePageNamed(acpSetting.c_str());
    return named ? named : CP_UTF8;
}
// Read once, when the library loads, as Windows fixes the ANSI code page for a process.
const UINT ansiCodePage = readAnsiCodePage();

UINT resolve(UINT codePage) noexcept {
    // One setting stands in for the ANSI, OEM and thread code pages alike.
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP ? ansiCodePage : codePage;
}
bool supported(UINT codePage) noexcept { return codePage == CP_UTF8 || codePage == 1252 || codePage == 932; }

// ---- decoding: UTF-8, one character at a time ----
bool continuation(BYTE b) noexcept { return (b & 0xC0) == 0x80; }

// UTF-8 as the platform reads it: a lead byte and the continuation bytes that fit it make one
// character; a sequence cut short, or a second byte outside the range its lead allows (overlong
// forms, surrogates, beyond U+10FFFF), becomes one U+FFFD for what was read so far.
Decoded decodeUtf8(const BYTE* s, std::size_t n, std::size_t& pos) noexcept {
    const BYTE lead = s[pos++];
    if (lead < 0x80) return {{lead, 0}, 1, false};
    int needed;
    BYTE low = 0x80, high = 0xBF;  // the range allowed for the second byte
    if (lead >= 0xC2 && lead <= 0xDF) needed = 1;
    else if (lead >= 0xE0 && lead <= 0xEF)
        needed = 2, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4)
        needed = 3, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else return {{replacementCharacter, 0}, 1, true};
    char32_t value = lead & (0x3F >> needed);
    for (int i = 0; i < needed; ++i) {
        if (pos >= n || !continuation(s[pos])) return {{replacementCharacter, 0}, 1, true};
        const BYTE b = s[pos++];
        value = value << 6 | (b & 0x3F);
        if (i == 0 && (b < low || b > high)) return {{replacementCharacter, 0}, 1, true};
    }
    if (value < 0x10000) return {{static_cast<char16_t>(value), 0}, 1, false};
    value -= 0x10000;
    return {{static_cast<char16_t>(0xD800 + (value >> 10)), static_cast<char16_t>(0xDC00 + (value & 0x3FF))}, 2, false};
}

// ---- encoding ----
struct Encoder {
    UINT codePage;
    DWORD flags;
    const char* defaultChar;
    const Tables932* t932;
    bool usedDefault = false;
    bool invalid = false;

    // Appends the bytes for s[pos] (and its pair's second half, for UTF-8).
    template <class Out>
    void encode(const char16_t* s, std::size_t n, std::size_t& pos, Out& out) {
        const char16_t c = s[pos++];
        if (codePage == CP_UTF8) return encodeUtf8(c, s, n, pos, out);
        int bytes = codePage == 1252 ? encode1252Exact(c) : encode932Exact(*t932, c);
        if (bytes < 0 && !(flags & WC_NO_BEST_FIT_CHARS)) bytes = codePage == 1252 ? bestFit1252(c) : bestFit932(c);
        if (bytes < 0) return appendDefault(out);
        appendPacked(static_cast<WORD>(bytes), out);
    }

private:
    template <class Out>
    void appendPacked(WORD bytes, Out& out) {
        if (bytes > 0xFF) out += static_cast<char>(bytes >> 8);
        out += static_cast<char>(bytes & 0xFF);
    }
    template <class Out>
    void appendDefault(Out& out) {
        usedDefault = true;
        if (!defaultChar) {
            out += static_cast<char>(defaultByte);
            return;
        }
        const BYTE first = static_cast<BYTE>(defaultChar[0]);
        out += static_cast<char>(first);
        if (codePage == 932 && isLead932(first) && defaultChar[1]) out += static_cast<char>(defaultChar[1]);
    }
    template <class Out>
    void encodeUtf8(char16_t c, const char16_t* s, std::size_t n, std::size_t& pos, Out& out) {
        char32_t value = c;
        if (c >= 0xD800 && c < 0xDC00 && pos < n && s[pos] >= 0xDC00 && s[pos] < 0xE000)
            value = 0x10000 + ((c - 0xD800) << 10) + (s[pos++] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000) {
            // A lone surrogate becomes U+FFFD, or an error with WC_ERR_INVALID_CHARS.
            invalid = true;
            usedDefault = true;
            value = replacementCharacter;
        }
        if (value < 0x80) {
            out += static_cast<char>(value);
        } else if (value < 0x800) {
            out += static_cast<char>(0xC0 | value >> 6);
            out += static_cast<char>(0x80 | (value & 0x3F));
        } else if (value < 0x10000) {
            out += static_cast<char>(0xE0 | value >> 12);
            out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (value & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | value >> 18);
            out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (value & 0x3F));
        }
    }
};

// The caller's buffer as a conversion routine fills it: units go in while there is room, and all
// are counted, so that one pass both converts and measures, without memory of its own (the
// platform's routines allocate nothing).
template <class Unit>
struct BoundedOutput {
    Unit* buffer;
    std::size_t room;  // 0 when the caller only asks for the size
    std::size_t count = 0;

    BoundedOutput& operator+=(Unit unit) noexcept {
        if (count < room) buffer[count] = unit;
        ++count;
        return *this;
    }
    // A run of units taken as they are, as a string's append takes them.
    template <class From>
    void append(const From* first, const From* last) noexcept {
        const auto size = static_cast<std::size_t>(last - first);
        const std::size_t fits = count < room ? std::min(size, room - count) : 0;
        // a caller that asks only for the size gives no buffer
        if (fits != 0) std::transform(first, first + fits, buffer + count, [](From c) { return static_cast<Unit>(c); });
        count += size;
    }
    bool overflowed() const noexcept { return count > room; }
};

constexpr DWORD multiByteFlags = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
constexpr DWORD wideCharFlags =
    WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_ERR_INVALID_CHARS | WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS;

int fail(DWORD error) noexcept {
    SetLastError(error);
    return 0;
}

// The conversions write straight into the caller's buffer; the one thing they may allocate is the
// code page 932 tables, at their first use. When that runs out of memory the routine fails with 0
// and ERROR_NOT_ENOUGH_MEMORY, and the tables are tried again at the next use: no C++ exception
// leaves a platform routine.
template <class Body>
int convertingWithin(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// The conversion routines' bodies, below them.
int multiByteToWide(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide, int wideCount);
int wideToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte, int multiByteCount,
                    LPCSTR defaultChar, LPBOOL usedDefaultChar);

// ---- ASCII: the same code unit for the byte in every code page supported ----
// Each of UTF-8, 1252 and 932 maps the bytes 0x00-0x7F to U+0000-U+007F and back, one to one,
// valid and without replacement; text made of them alone is copied, not decoded.
bool isAscii(const BYTE* s, std::size_t count) noexcept {
    BYTE any = 0;
    for (std::size_t i = 0; i < count; ++i) any |= s[i];
    return any < 0x80;
}
bool isAscii(const char16_t* s, std::size_t count) noexcept {
    char16_t any = 0;
    for (std::size_t i = 0; i < count; ++i) any |= s[i];
    return any < 0x80;
}

// The length of the run of ASCII at s[pos], s being count units long.
template <class Unit>
std::size_t asciiRun(const Unit* s, std::size_t pos, std::size_t count) noexcept {
    std::size_t end = pos;
    while (end < count && s[end] < 0x80) ++end;
    return end - pos;
}

// Decodes count bytes into units; false when MB_ERR_INVALID_CHARS meets an invalid character.
// A run of ASCII is copied at once.
template <class Out>
bool decodeAll(UINT codePage, bool strict, const BYTE* s, std::size_t count, Out& out) {
    const Tables932* t932 = codePage == 932 ? tables932() : nullptr;
    for (std::size_t pos = 0; pos < count;) {
        if (const std::size_t run = asciiRun(s, pos, count); run != 0) {
            out.append(s + pos, s + pos + run);
            pos += run;
            continue;
        }
        if (codePage == 1252) {
            out += decode1252(s[pos++]);
            continue;
        }
        // the two-byte characters (Latin, Greek, Cyrillic, ...) decoded in place, the rest by
        // decodeUtf8
        if (codePage == CP_UTF8 && s[pos] >= 0xC2 && s[pos] <= 0xDF && pos + 1 < count && continuation(s[pos + 1])) {
            out += static_cast<char16_t>((s[pos] & 0x1F) << 6 | (s[pos + 1] & 0x3F));
            pos += 2;
            continue;
        }
        const Decoded d = codePage == CP_UTF8 ? decodeUtf8(s, count, pos) : decode932(*t932, s, count, pos);
        if (d.invalid && strict) return false;
        for (int i = 0; i < d.count; ++i) out += d.units[i];
    }
    return true;
}

// Encodes count units, a run of ASCII copied at once.
template <class Out>
void encodeAll(Encoder& encoder, const char16_t* s, std::size_t count, Out& out) {
    for (std::size_t pos = 0; pos < count;) {
        if (const std::size_t run = asciiRun(s, pos, count); run != 0) {
            out.append(s + pos, s + pos + run);
            pos += run;
            continue;
        }
        encoder.encode(s, count, pos, out);
    }
}

}  // namespace

namespace standin {
UINT activeCodePage() noexcept { return ansiCodePage; }

std::u16string widen(const char* text, UINT codePage) {
    std::u16string out;
    codePage = resolve(codePage);
    if (!text || !supported(codePage) || (codePage == 932 && !tables932())) return out;
    const std::size_t count = std::strlen(text);
    out.reserve(count);  // no code page makes more units than bytes
    decodeAll(codePage, false, reinterpret_cast<const BYTE*>(text), count, out);
    return out;
}

std::string narrow(const std::u16string& text, UINT codePage) {
    std::string out;
    codePage = resolve(codePage);
    if (!supported(codePage) || (codePage == 932 && !tables932())) return out;
    Encoder encoder{codePage, 0, nullptr, codePage == 932 ? tables932() : nullptr};
    encodeAll(encoder, text.data(), text.size(), out);
    return out;
}

std::u16string fromUtf8(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    decodeAll(CP_UTF8, false, reinterpret_cast<const BYTE*>(text.data()), text.size(), out);
    return out;
}

std::string toUtf8(const std::u16string& text) {
    std::string out;
    Encoder encoder{CP_UTF8, 0, nullptr, nullptr};
    encodeAll(encoder, text.data(), text.size(), out);
    return out;
}
}  // namespace standin

extern "C" {

UINT WINAPI GetACP() { return ansiCodePage; }

const char* StandinCodePageSettingError() {
    static const std::string error =
        !acpGiven || codePageNamed(acpSetting.c_str())
            ? std::string()
            : std::string(acpVariable) + " is \"" + acpSetting + "\": it takes 65001 (UTF-8, the default), 1252 or 932";
    return error.c_str();
}

BOOL WINAPI GetCPInfo(UINT codePage, LPCPINFO info) {
    codePage = resolve(codePage);
    if (!info || !supported(codePage)) return fail(ERROR_INVALID_PARAMETER);
    std::memset(info, 0, sizeof *info);
    info->DefaultChar[0] = defaultByte;
    info->MaxCharSize = codePage == CP_UTF8 ? 4 : codePage == 932 ? 2 : 1;
    if (codePage == 932) {
        const BYTE ranges[] = {0x81, 0x9F, 0xE0, 0xFC};
        std::memcpy(info->LeadByte, ranges, sizeof ranges);
    }
    return TRUE;
}

BOOL WINAPI IsDBCSLeadByteEx(UINT codePage, BYTE testChar) {
    return resolve(codePage) == 932 && isLead932(testChar) ? TRUE : FALSE;
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                               int wideCount) {
    return convertingWithin(
        [&] { return multiByteToWide(codePage, flags, multiByte, multiByteCount, wide, wideCount); });
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                               int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    return convertingWithin([&] {
        return wideToMultiByte(codePage, flags, wide, wideCount, multiByte, multiByteCount, defaultChar,
                               usedDefaultChar);
    });
}

}  // extern "C"

namespace {

int multiByteToWide(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide, int wideCount) {
    DWORD hookError;
    if (standin::conversionShouldFail(hookError)) return fail(hookError);
    codePage = resolve(codePage);
    if (!multiByte || multiByteCount == 0 || wideCount < 0 || (!wide && wideCount != 0) || !supported(codePage))
        return fail(ERROR_INVALID_PARAMETER);
    if (flags & ~multiByteFlags) return fail(ERROR_INVALID_FLAGS);
    if (codePage == 932 && !tables932()) return fail(ERROR_INVALID_PARAMETER);
    // A negative count means the text runs to its NUL, which is converted too.
    const std::size_t count =
        multiByteCount < 0 ? std::strlen(multiByte) + 1 : static_cast<std::size_t>(multiByteCount);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(multiByte);
    if (isAscii(bytes, count)) {
        if (wideCount == 0) return static_cast<int>(count);
        if (count > static_cast<std::size_t>(wideCount)) return fail(ERROR_INSUFFICIENT_BUFFER);
        std::copy(bytes, bytes + count, wide);
        return static_cast<int>(count);
    }
    BoundedOutput<char16_t> out{wide, static_cast<std::size_t>(wideCount)};
    if (!decodeAll(codePage, (flags & MB_ERR_INVALID_CHARS) != 0, bytes, count, out))
        return fail(ERROR_NO_UNICODE_TRANSLATION);
    if (wideCount == 0) return static_cast<int>(out.count);  // the size the caller needs
    if (out.overflowed()) return fail(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(out.count);
}

int wideToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte, int multiByteCount,
                    LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    DWORD hookError;
    if (standin::conversionShouldFail(hookError)) return fail(hookError);
    codePage = resolve(codePage);
    if (!wide || wideCount == 0 || multiByteCount < 0 || (!multiByte && multiByteCount != 0) || !supported(codePage))
        return fail(ERROR_INVALID_PARAMETER);
    if (flags & ~wideCharFlags) return fail(ERROR_INVALID_FLAGS);
    if (codePage == 932 && !tables932()) return fail(ERROR_INVALID_PARAMETER);
    const std::size_t count = wideCount < 0 ? standin::length(wide) + 1 : static_cast<std::size_t>(wideCount);
    if (isAscii(wide, count)) {
        if (usedDefaultChar) *usedDefaultChar = FALSE;
        if (multiByteCount == 0) return static_cast<int>(count);
        if (count > static_cast<std::size_t>(multiByteCount)) return fail(ERROR_INSUFFICIENT_BUFFER);
        std::transform(wide, wide + count, multiByte, [](char16_t c) { return static_cast<char>(c); });
        return static_cast<int>(count);
    }
    Encoder encoder{codePage, flags, defaultChar, codePage == 932 ? tables932() : nullptr};
    BoundedOutput<char> out{multiByte, static_cast<std::size_t>(multiByteCount)};
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    encodeAll(encoder, wide, count, out);
    if (encoder.invalid && (flags & WC_ERR_INVALID_CHARS)) return fail(ERROR_NO_UNICODE_TRANSLATION);
    if (usedDefaultChar) *usedDefaultChar = encoder.usedDefault ? TRUE : FALSE;
    if (multiByteCount == 0) return static_cast<int>(out.count);
    if (out.overflowed()) return fail(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(out.count);
}

}  // namespace

// What the profile reader's tests share (profile_*_test.cpp, one area each: the string and the
// integer syntax, the encodings, the buffer and the arguments, the file a name denotes, when a file
// is read, one reading of a section): the readers a table is answered by, one string call and what
// it gave, a folder of files for each test, and text written in each encoding a file may have. On
// Windows every table is also answered by the platform's own reader, so the tests show that the
// two agree; where Wine's reader is known to answer otherwise than Windows', the case says so and
// what Wine gives.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile.h"
#include "support/files.h"

namespace profile_test {

using namespace std::string_view_literals;
namespace fs = std::filesystem;

using StringReader = DWORD(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, DWORD, LPCSTR);
using IntReader = UINT(WINAPI*)(LPCSTR, LPCSTR, INT, LPCSTR);

struct Reader {
    const char* name;
    StringReader readString;
    IntReader readInt;
};

// Ours always; on Windows the platform's too.
inline const std::vector<Reader>& readers() {
    static const std::vector<Reader> all = {
        {"ours", profile::GetPrivateProfileStringA, profile::GetPrivateProfileIntA},
#ifdef _WIN32
        {"kernel32", ::GetPrivateProfileStringA, ::GetPrivateProfileIntA},
#endif
    };
    return all;
}

inline bool isOurs(const Reader& reader) { return reader.readString == profile::GetPrivateProfileStringA; }

constexpr DWORD kBufferSize = 512;
constexpr char kUntouched = 'Z';

// What a string call gave: its result and the buffer's text.
struct StringAnswer {
    DWORD result = 0;
    std::string text;
};

inline StringAnswer readString(const Reader& reader, const char* section, const char* key, const char* defaultValue,
                               DWORD capacity, const std::string& file) {
    std::vector<char> buffer(kBufferSize, kUntouched);
    StringAnswer answer;
    answer.result = reader.readString(section, key, defaultValue, buffer.data(), capacity, file.c_str());
    answer.text.assign(buffer.data(), std::min<std::size_t>(answer.result, kBufferSize));
    // the text copied is ended by a NUL right after it
    EXPECT_EQ(buffer.at(answer.result), '\0') << reader.name;
    return answer;
}

// A folder of its own for each test; files are written into it and named by full path.
class ProfileFiles : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return folder_.pathOf(name); }

    std::string write(const std::string& name, std::string_view bytes) const {
        const std::string file = path(name);
        writeBytes(file, bytes);
        return file;
    }

    // Each case its own file, so that a reader that kept an earlier case could not answer.
    std::string writeCase(std::string_view bytes) { return write("case" + std::to_string(++cases_) + ".ini", bytes); }

    static void writeBytes(const std::string& file, std::string_view bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }

    // A change time later than any this fixture gave before, so that every rewrite shows, even
    // where the clock that stamps files is coarse.
    void touchLater(const std::string& file) {
        fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(10 * ++touches_));
    }

private:
    TempFolder folder_;
    int cases_ = 0;
    int touches_ = 0;
};

constexpr DWORD kCap = 64;
constexpr INT kDefault = 7;

// Text in the ANSI code page, in UTF-8, and in UTF-16 of either byte order (marked unless told
// otherwise), as a playlist file may hold it.
inline std::string inCodePage(const std::u16string& text, UINT codePage) {
    std::basic_string<WCHAR> units(text.begin(), text.end());
    const int count = static_cast<int>(units.size());
    const int size = WideCharToMultiByte(codePage, 0, units.data(), count, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, units.data(), count, &out[0], size, nullptr, nullptr);
    return out;
}

inline std::string ansi(const std::u16string& text) { return inCodePage(text, CP_ACP); }

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

inline std::string utf8(const std::u16string& text) { return inCodePage(text, CP_UTF8); }

inline std::string utf16(const std::u16string& text, bool bigEndian, bool mark = true) {
    std::string bytes;
    for (char16_t unit : (mark ? u"\xFEFF" : u"") + text) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

}  // namespace profile_test

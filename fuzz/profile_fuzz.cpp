// The profile reader on any file, through its two public calls only: every answer is ended and
// cut as documented; a shorter buffer gets a prefix of the longer answer; the integer is what the
// documented reading of the string value gives; names match without regard to ASCII case; a key
// that a plain file plainly holds is found; a name the file lacks gives the default; a playlist's
// reading (profile::Section, which answers File<n> and NumberOfEntries from its index) answers
// every key as the single calls do, and its next File index is the next with a value.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "across_boundary.h"
#include "check.h"
#include "platform/profile.h"
#include "platform/profile/profile_calls.h"
#include "pls/pls_format.h"
#include "support/files.h"

namespace {

constexpr char kDefault[] =
    "\x01"
    "default";
constexpr INT kIntDefault = -7;

std::string lookup(const std::string& file, const std::string& section, const std::string& key, DWORD capacity,
                   const char* defaultValue = kDefault) {
    std::vector<char> buffer(capacity + 1, '\x7F');  // one guard byte past the capacity
    const DWORD copied = profile::GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue, buffer.data(),
                                                           capacity, file.c_str());
    FUZZ_CHECK(buffer[capacity] == '\x7F', "wrote past a capacity of %u", static_cast<unsigned>(capacity));
    FUZZ_CHECK(copied < capacity, "copied %u bytes into a capacity of %u", static_cast<unsigned>(copied),
               static_cast<unsigned>(capacity));
    FUZZ_CHECK(buffer[copied] == '\0' && std::strlen(buffer.data()) == copied, "answer of %u bytes not ended there",
               static_cast<unsigned>(copied));
    return std::string(buffer.data(), copied);
}

// The documented integer reading: blanks and control characters skipped, a sign, a lower-case
// 0x, 0o or 0b prefix, then digits while they last, modulo 2^32.
UINT integerOf(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    unsigned base = 10;
    if (i + 1 < text.size() && text[i] == '0') {
        const char p = text[i + 1];
        base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 10;
        if (base != 10) i += 2;
    }
    UINT value = 0;
    for (; i < text.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        const unsigned digit = std::isdigit(static_cast<unsigned char>(c)) ? unsigned(c - '0')
                               : (c >= 'a' && c <= 'f')                    ? unsigned(c - 'a' + 10)
                                                                           : 99u;
        if (digit >= base) break;
        value = value * base + digit;
    }
    return negative ? 0u - value : value;
}

bool plainName(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
    });
}

std::string flipCase(std::string s) {
    for (char& c : s) c = std::islower(static_cast<unsigned char>(c)) ? char(std::toupper(c)) : char(std::tolower(c));
    return s;
}

// Spaces and tabs: what a plain name may have around it.
std::string trimBlanks(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Wider than the reader's blanks on purpose: two headers that might name one section count as one.
std::string trim(const std::string& s) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0, last = s.size();
    while (first < last && blank(s[first])) ++first;
    while (last > first && blank(s[last - 1])) --last;
    return s.substr(first, last - first);
}

struct Names {
    std::vector<std::pair<std::string, std::string>> asked;  // (section, key) to look up
    std::vector<std::pair<std::string, std::string>> held;   // plainly held: must be found
};

// Names from the text's own lines. "Plainly held" needs a plain file (no control character but
// tab and line ends, no lone CR, no byte-order mark), plain names, and a section that appears once.
Names namesOf(const std::string& text) {
    Names names;
    const bool plainFile = text.find('\0') == std::string::npos && text.find('\x1A') == std::string::npos &&
                           !(text.size() >= 2 && (static_cast<unsigned char>(text[0]) >= 0xEF)) && [&] {
                               for (std::size_t i = 0; i < text.size(); ++i) {
                                   if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
                                   // other control characters: whether they are blanks is the reader's rule
                                   const auto c = static_cast<unsigned char>(text[i]);
                                   if (c < ' ' && c != '\t' && c != '\n' && c != '\r') return false;
                               }
                               return true;
                           }();
    std::vector<std::string> sectionsSeen;
    std::string section;
    std::vector<std::pair<std::string, std::string>> candidates;
    std::size_t start = 0;
    while (start <= text.size() && names.asked.size() < 64) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = trim(text.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line[0] == '[') {
            const std::size_t close = line.find(']');
            // every header counts towards a section's repeats; only one that ends at its bracket names it plainly
            const std::string inner = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            sectionsSeen.push_back(trim(inner));
            section = close == line.size() - 1 ? trimBlanks(inner) : std::string("\x02unclear");
            names.asked.push_back({section, "NoSuchKey\x02"});
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trimBlanks(line.substr(0, equals));
        names.asked.push_back({section, key});
        if (plainFile && plainName(section) && plainName(key) && line[0] != ';') candidates.push_back({section, key});
    }
    auto folded = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](char c) { return std::tolower(static_cast<unsigned char>(c)); });
        return s;
    };
    for (const auto& c : candidates) {
        const auto times = std::count_if(sectionsSeen.begin(), sectionsSeen.end(),
                                         [&](const std::string& s) { return folded(s) == folded(c.first); });
        if (times == 1) names.held.push_back(c);
    }
    names.asked.push_back({"NoSuchSection\x02", "NoSuchKey\x02"});
    return names;
}

void checkLookup(const std::string& file, const std::string& section, const std::string& key, std::size_t fileSize) {
    const DWORD whole = static_cast<DWORD>(fileSize + 64);  // room for the defaults too
    const std::string value = lookup(file, section, key, whole);
    for (DWORD capacity : {1u, 2u, 9u, 261u}) {
        if (capacity >= whole) continue;
        const std::string cut = lookup(file, section, key, capacity);
        FUZZ_CHECK(cut == value.substr(0, capacity - 1), "capacity %u gave a text that is not the answer's prefix",
                   static_cast<unsigned>(capacity));
    }
    FUZZ_CHECK(lookup(file, section, key, whole) == value, "a second lookup gave another answer");
    const bool found = value != kDefault || lookup(file, section, key, whole, "\x03other") != "\x03other";
    const UINT number = profile::GetPrivateProfileIntA(section.c_str(), key.c_str(), kIntDefault, file.c_str());
    const UINT expected = found && !value.empty() ? integerOf(value) : static_cast<UINT>(kIntDefault);
    FUZZ_CHECK(number == expected, "integer %u, the string value gives %u", number, expected);
    const bool ascii = std::all_of(section.begin(), section.end(), [](char c) { return c > 0; }) &&
                       std::all_of(key.begin(), key.end(), [](char c) { return c > 0; });
    if (ascii)
        FUZZ_CHECK(lookup(file, flipCase(section), flipCase(key), whole) == value,
                   "the name with its case changed gave another answer");
}

// One reading of a section against the single calls: the same answer for every key asked, for
// the reader's keys, and the File indices it gives have the values the calls give.
void checkReading(const std::string& file, const std::string& section, const std::vector<std::string>& keys,
                  std::size_t fileSize) {
    const profile::Section reading(file.c_str(), section.c_str());
    const DWORD whole = static_cast<DWORD>(fileSize + 64);
    std::vector<char> buffer(whole + 1);
    const auto fromReading = [&](const std::string& key, DWORD capacity) {
        const DWORD copied = reading.GetPrivateProfileStringA(section.c_str(), key.c_str(), kDefault, buffer.data(),
                                                              capacity, file.c_str());
        return std::string(buffer.data(), copied);
    };
    for (const std::string& key : keys) {
        for (DWORD capacity : {whole, PLSFormat::kValueBytes}) {
            if (capacity > whole) continue;
            FUZZ_CHECK(fromReading(key, capacity) == lookup(file, section, key, capacity),
                       "the reading of [%s] answered %s otherwise than a call", section.c_str(), key.c_str());
        }
        FUZZ_CHECK(reading.GetPrivateProfileIntA(section.c_str(), key.c_str(), kIntDefault, file.c_str()) ==
                       profile::GetPrivateProfileIntA(section.c_str(), key.c_str(), kIntDefault, file.c_str()),
                   "the reading of [%s] read %s as another integer", section.c_str(), key.c_str());
    }
    UINT checked = 0;
    for (UINT n = reading.nextFileIndex(0), last = 0; n != 0 && checked < 16; last = n, n = reading.nextFileIndex(n)) {
        FUZZ_CHECK(n > last, "the next File index %u is not after %u", n, last);
        FUZZ_CHECK(!lookup(file, section, "File" + std::to_string(n), 4).empty(), "File%u has no value", n);
        for (UINT i = last + 1; i < n && i < last + 16; ++i)
            FUZZ_CHECK(lookup(file, section, "File" + std::to_string(i), 4, "") == "",
                       "File%u has a value but the next File index after %u is %u", i, last, n);
        ++checked;
    }
}

void check(const std::string& bytes, const Names& names) {
    const std::size_t size = bytes.size();
    TempFolder folder;
    const std::string file = folder.write("profile.ini", bytes);
    for (const auto& [section, key] : names.asked) {
        if (section.find('\0') != std::string::npos || key.find('\0') != std::string::npos) continue;
        checkLookup(file, section, key, size);
    }
    // the reading of each section asked for (a few), with its own keys and the reader's
    std::vector<std::string> sections;
    for (const auto& asked : names.asked)
        if (asked.first.find('\0') == std::string::npos &&
            std::find(sections.begin(), sections.end(), asked.first) == sections.end() && sections.size() < 4)
            sections.push_back(asked.first);
    for (const std::string& section : sections) {
        std::vector<std::string> keys = {"NumberOfEntries", "File1", "file2", " FILE3 ", "File01", "File0"};
        for (const auto& [s, key] : names.asked)
            if (s == section && key.find('\0') == std::string::npos) keys.push_back(key);
        checkReading(file, section, keys, size);
    }
    for (const auto& [section, key] : names.held)
        FUZZ_CHECK(lookup(file, section, key, static_cast<DWORD>(size + 64)) != kDefault ||
                       lookup(file, section, key, 4, "\x03") != "\x03",
                   "key [%s] %s is in the file but was not found", section.c_str(), key.c_str());
    // No file at all: every lookup gives the default.
    FUZZ_CHECK(lookup(folder.pathOf("missing.ini"), "a", "b", 64) == kDefault, "a missing file gave a value");
}

// The input placed across a read boundary behind comment lines answers as the input itself, for
// the first names it asks (each answer reads the whole padded file anew).
void checkAcrossBoundary(const std::string& bytes, const Names& names) {
    constexpr std::size_t kNames = 12;
    TempFolder folder;
    const std::string file = folder.write("profile.ini", bytes);
    const std::string placed = folder.write("placed.ini", fuzz::acrossBoundary(bytes, fuzz::kProfileReadBytes, ';'));
    const DWORD whole = static_cast<DWORD>(bytes.size() + 64);  // the comment lines hold no value
    std::size_t asked = 0;
    for (const auto& [section, key] : names.asked) {
        if (section.find('\0') != std::string::npos || key.find('\0') != std::string::npos) continue;
        if (++asked > kNames) break;
        FUZZ_CHECK(lookup(placed, section, key, whole) == lookup(file, section, key, whole),
                   "[%s] %s read across a boundary gave another answer", section.c_str(), key.c_str());
        FUZZ_CHECK(profile::GetPrivateProfileIntA(section.c_str(), key.c_str(), kIntDefault, placed.c_str()) ==
                       profile::GetPrivateProfileIntA(section.c_str(), key.c_str(), kIntDefault, file.c_str()),
                   "[%s] %s read across a boundary gave another integer", section.c_str(), key.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

// Each input as it is, and placed across a read boundary of the reader.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const Names names = namesOf(bytes);
    check(bytes, names);
    checkAcrossBoundary(bytes, names);
    return 0;
}

// A PLS load of any bytes: the load succeeds, the host ends balanced, the tracks created follow
// the count rule and the entries are the File keys present, in index order, keyed by their text.
//
// The count rule: indices 1 .. min(NumberOfEntries, highest N with a key File<N> present,
// 4,194,304) are visited, one track created for each; a count above 2^31 - 1 (a negative number
// in the file) is refused. The profile reader answers what each key holds, so the model checks
// the PLS reader's walk, not the profile syntax (profile_fuzz.cpp does that).
#include <algorithm>
#include <cctype>
#include <climits>
#include <set>
#include <string>

#include "check.h"
#include "platform/profile.h"
#include "pls/pls_format.h"
#include "support/load.h"

namespace {

constexpr DWORD kValueCapacity = 261;
constexpr char kAbsent[] =
    "\x01"
    "absent";

struct Probe {
    bool present;
    std::string value;
};

Probe valueOf(const std::string& file, const std::string& key) {
    char buffer[kValueCapacity];
    profile::GetPrivateProfileStringA("playlist", key.c_str(), kAbsent, buffer, kValueCapacity, file.c_str());
    return {std::string(buffer) != kAbsent, buffer};
}

// The text as far as key names go: UTF-16LE with its mark read by its low bytes, else the bytes.
std::string nameText(const std::string& raw) {
    if (raw.size() < 2 || raw[0] != '\xFF' || raw[1] != '\xFE') return raw;
    std::string out;
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2) out += raw[i + 1] ? '\x7F' : raw[i];
    return out;
}

// Every N that "File<N>" written in the text could name (no leading zero, within 32 bits); the
// profile reader then says which are keys of the section.
std::set<unsigned long long> candidateIndices(const std::string& raw) {
    std::string text = nameText(raw);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return std::tolower(static_cast<unsigned char>(c)); });
    std::set<unsigned long long> out;
    for (std::size_t at = text.find("file"); at != std::string::npos; at = text.find("file", at + 1)) {
        std::size_t digits = at + 4, end = digits;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) && end - digits < 11) ++end;
        if (end == digits || text[digits] == '0') continue;
        const unsigned long long n = std::stoull(text.substr(digits, end - digits));
        if (n <= UINT_MAX) out.insert(n);
    }
    return out;
}

struct Expected {
    host::Entries entries;
    std::size_t creations = 0;
    // More tracks than a fuzz run can wait for: a few bytes can name an index in the millions.
    bool tooMany = false;
};

Expected model(const std::string& raw, const std::string& file) {
    Expected expected;
    const UINT count = profile::GetPrivateProfileIntA("playlist", "NumberOfEntries", 0, file.c_str());
    if (count > static_cast<UINT>(INT_MAX)) return expected;
    unsigned long long highest = 0;
    for (unsigned long long n : candidateIndices(raw))
        if (valueOf(file, "File" + std::to_string(n)).present) highest = std::max(highest, n);
    const unsigned long long visited = std::min<unsigned long long>({count, highest, 4194304u});
    expected.creations = visited;
    expected.tooMany = expected.creations > 4096;
    for (unsigned long long i = 1; i <= visited && !expected.tooMany; ++i) {
        const Probe probe = valueOf(file, "File" + std::to_string(i));
        if (!probe.present || probe.value.empty()) continue;
        const host::Text text = ansiText(probe.value);
        expected.entries.push_back({host::Key::ofBstr(text), text});
    }
    return expected;
}

std::string describe(const host::Entries& entries) {
    std::string out;
    for (const host::Entry& e : entries) out += e.key.text().utf8() + "=" + e.location.utf8() + "|";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    TempFolder folder;
    const std::string file = folder.write("list.pls", bytes);
    const Expected expected = model(bytes, file);
    if (expected.tooMany) return 0;
    UniqueBstr location = ansiBstr(file);
    const Outcome out = loadThrough<PLSFormat>(location.get());
    FUZZ_CHECK(out.result == S_OK, "Load returned 0x%08X", static_cast<unsigned>(out.result));
    FUZZ_CHECK(out.imbalance.empty(), "host not balanced: %s", out.imbalance.c_str());
    FUZZ_CHECK(out.getTrackListCalls == 1, "GetTrackList called %zu times", out.getTrackListCalls);
    FUZZ_CHECK(out.creationAttempts == expected.creations, "%zu tracks created, the count rule gives %zu",
               out.creationAttempts, expected.creations);
    FUZZ_CHECK(out.entries == expected.entries, "entries %s, the File keys give %s", describe(out.entries).c_str(),
               describe(expected.entries).c_str());
    return 0;
}

// A PLS load of any bytes: the load succeeds, the host ends balanced, the tracks created follow
// the walk's rule and the entries are the File keys present, in index order, keyed by their text.
// Each input is loaded as it is and placed across a read boundary of the profile reader.
//
// The walk's rule: the count is NumberOfEntries bounded to 2^31 - 1; every index from 1 to it is
// visited with one track created, until PLSFormat::kCreationsWithoutValue of them have gone to
// indices without a value; from then on only the indices whose key the section holds are looked
// at, and a track is created for those with a value. The profile reader answers what each key holds, so the model checks the PLS
// reader's walk, not the profile syntax (profile_fuzz.cpp does that).
#include <algorithm>
#include <cctype>
#include <climits>
#include <set>
#include <string>

#include "across_boundary.h"
#include "check.h"
#include "load_checks.h"
#include "platform/profile.h"
#include "pls/pls_format.h"
#include "support/load.h"

namespace {

constexpr DWORD kValueCapacity = PLSFormat::kValueBytes;
constexpr UINT kLargestIndex = INT_MAX;  // what "File%d" names

// The model's own reading of the section, apart from the reader's.
class Playlist {
public:
    explicit Playlist(const std::string& file) : file_(file), section_(file.c_str(), "playlist") {}

    UINT count() const { return section_.GetPrivateProfileIntA("playlist", "NumberOfEntries", 0, file_.c_str()); }

    // A key's value is the same whatever the default: a key is absent when two defaults that
    // differ both come back.
    bool holds(const std::string& key) const {
        return value(key,
                     "\x01"
                     "a") !=
                   "\x01"
                   "a" ||
               value(key,
                     "\x01"
                     "b") !=
                   "\x01"
                   "b";
    }
    std::string value(const std::string& key, const char* defaultValue = "") const {
        char buffer[kValueCapacity];
        section_.GetPrivateProfileStringA("playlist", key.c_str(), defaultValue, buffer, kValueCapacity, file_.c_str());
        return buffer;
    }
    const profile::Section& section() const { return section_; }

private:
    std::string file_;
    profile::Section section_;
};

// The text as far as key names go: UTF-16LE with its mark read by its low bytes, else the bytes.
std::string nameText(const std::string& raw) {
    if (raw.size() < 2 || raw[0] != '\xFF' || raw[1] != '\xFE') return raw;
    std::string out;
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2) out += raw[i + 1] ? '\x7F' : raw[i];
    return out;
}

// Every N that "File<N>" written in the text could name (no leading zero, within 31 bits); the
// profile reader then says which are keys of the section.
std::set<UINT> candidateIndices(const std::string& raw) {
    std::string text = nameText(raw);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return std::tolower(static_cast<unsigned char>(c)); });
    std::set<UINT> out;
    for (std::size_t at = text.find("file"); at != std::string::npos; at = text.find("file", at + 1)) {
        std::size_t digits = at + 4, end = digits;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) && end - digits < 11) ++end;
        if (end == digits || text[digits] == '0') continue;
        const unsigned long long n = std::stoull(text.substr(digits, end - digits));
        if (n <= kLargestIndex) out.insert(static_cast<UINT>(n));
    }
    return out;
}

struct Expected {
    host::Entries entries;
    std::size_t creations = 0;
};

Expected model(const std::set<UINT>& keys, const Playlist& playlist) {
    Expected expected;
    const UINT count = std::min(playlist.count(), kLargestIndex);
    const auto valueAt = [&](UINT i) { return keys.count(i) ? playlist.value("File" + std::to_string(i)) : ""; };
    const auto publish = [&](const std::string& value) {
        const host::Text text = ansiText(value);
        expected.entries.push_back({host::Key::ofBstr(text), text});
    };
    std::size_t withoutValue = 0;
    UINT i = 1;
    for (; i <= count && withoutValue < PLSFormat::kCreationsWithoutValue; ++i) {
        ++expected.creations;
        const std::string value = valueAt(i);
        if (value.empty()) ++withoutValue;
        else publish(value);
    }
    for (auto key = keys.lower_bound(i); key != keys.end() && *key <= count; ++key) {
        const std::string value = valueAt(*key);
        if (value.empty()) continue;
        ++expected.creations;
        publish(value);
    }
    return expected;
}

void check(const std::string& bytes) {
    TempFolder folder;
    const std::string file = folder.write("list.pls", bytes);
    const Playlist playlist(file);
    std::set<UINT> keys, withValue;
    for (UINT n : candidateIndices(bytes)) {
        if (!playlist.holds("File" + std::to_string(n))) continue;
        keys.insert(n);
        if (!playlist.value("File" + std::to_string(n)).empty()) withValue.insert(n);
    }
    // the profile reader's walk over the keys with a value, which the PLS reader's follows
    std::set<UINT> walked;
    for (UINT n = playlist.section().nextFileIndex(0); n != 0 && walked.insert(n).second;
         n = playlist.section().nextFileIndex(n)) {}
    FUZZ_CHECK(walked == withValue, "the walk from key to key finds %zu keys, the section holds %zu with a value",
               walked.size(), withValue.size());
    const Expected expected = model(keys, playlist);

    UniqueBstr location = ansiBstr(file);
    fuzz::checkLoad(loadThrough<PLSFormat>(location.get()), expected.creations, expected.entries, "the walk's rule");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    check(bytes);
    check(fuzz::acrossBoundary(bytes, fuzz::kProfileReadBytes, ';'));
    return 0;
}

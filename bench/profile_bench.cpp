// What reading a profile costs with our reader, and on Windows with the platform's:
//  - a playlist read key by key, the way the PLS reader reads it (the count once, then one value
//    per index): ours from one reading of the section, the platform's call by call; and ours
//    again with the indices in shuffled order, which the lookup cannot guess;
//  - key names built against a hash: 16,384 names that all share one value of the 32-bit FNV-1a
//    name hash this reader once used, and 16,384 names that differ only after a long common
//    prefix, which is what costs a sorted-name lookup most;
//  - a large file without the section asked for, which is read through and kept nothing of.
//
//   profile_bench [--large MiB] [entries...]     default: --large 256, 1000 10000 20000 100000
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/profile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr DWORD kEntryBuffer = 261;
[[maybe_unused]] constexpr unsigned kPlatformMostEntries =
    20000;  // beyond this the platform's reader is too slow to wait for

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string writeFile(const std::string& name, const std::string& bytes) {
    const fs::path file = fs::temp_directory_path() / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.string();
}

std::string playlist(unsigned entries) {
    std::string text = "[playlist]\nNumberOfEntries=" + std::to_string(entries) + "\n";
    for (unsigned i = 1; i <= entries; ++i)
        text += "File" + std::to_string(i) + "=C:\\Music\\Some Artist\\Some Album\\" + std::to_string(i) +
                " - Some Title.mp3\n";
    return text;
}

// Reads the count, then File1 .. File<count>, with any reader that has the platform's calls;
// gives the number of values found.
template <class Reader>
unsigned readKeyByKey(const Reader& reader, const char* file, bool shuffled = false) {
    const UINT count = reader.GetPrivateProfileIntA("playlist", "NumberOfEntries", 0, file);
    std::vector<UINT> indices(count);
    for (UINT i = 0; i < count; ++i) indices[i] = i + 1;
    if (shuffled) std::shuffle(indices.begin(), indices.end(), std::mt19937(12345));
    char value[kEntryBuffer];
    unsigned found = 0;
    for (const UINT i : indices) {
        const std::string key = "File" + std::to_string(i);
        reader.GetPrivateProfileStringA("playlist", key.c_str(), "", value, kEntryBuffer, file);
        if (value[0] != '\0') ++found;
    }
    return found;
}

#ifdef _WIN32
// The platform's calls, each of which reads the file anew.
struct PlatformReader {
    UINT GetPrivateProfileIntA(LPCSTR s, LPCSTR k, INT d, LPCSTR f) const {
        return ::GetPrivateProfileIntA(s, k, d, f);
    }
    DWORD GetPrivateProfileStringA(LPCSTR s, LPCSTR k, LPCSTR d, LPSTR b, DWORD c, LPCSTR f) const {
        return ::GetPrivateProfileStringA(s, k, d, b, c, f);
    }
};
#endif

void benchKeyByKey(unsigned entries) {
    const std::string file = writeFile("profile-bench-" + std::to_string(entries) + ".pls", playlist(entries));
    auto start = Clock::now();
    unsigned found = readKeyByKey(profile::Section(file.c_str(), "playlist"), file.c_str());
    const double ours = millisecondsSince(start);
    std::printf("key by key  %7u entries: ours %9.1f ms (%.2f us per entry), %u found\n", entries, ours,
                ours * 1000.0 / entries, found);
    start = Clock::now();
    found = readKeyByKey(profile::Section(file.c_str(), "playlist"), file.c_str(), true);
    const double shuffled = millisecondsSince(start);
    std::printf("shuffled    %7u entries: ours %9.1f ms (%.2f us per entry), %u found\n", entries, shuffled,
                shuffled * 1000.0 / entries, found);
#ifdef _WIN32
    if (entries <= kPlatformMostEntries) {
        start = Clock::now();
        found = readKeyByKey(PlatformReader(), file.c_str());
        const double platform = millisecondsSince(start);
        std::printf("key by key  %7u entries: kernel32 %9.1f ms (%.2f us per entry), %u found; ours %.0fx faster\n",
                    entries, platform, platform * 1000.0 / entries, found, platform / ours);
    }
#endif
    fs::remove(file);
}

// The 32-bit FNV-1a step over a name's bytes, as this reader's name hash once was.
std::uint32_t fnv1a(std::uint32_t hash, const std::string& bytes) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 16777619u;
    return hash;
}

// 2^rounds names that all hash alike: each round finds two blocks that lead from the same hash
// state to the same next state, and a name picks one of the two in every round.
std::vector<std::string> collidingNames(unsigned rounds) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::vector<std::pair<std::string, std::string>> pairs;
    std::uint32_t state = 2166136261u;
    for (unsigned round = 0; round < rounds; ++round) {
        std::unordered_map<std::uint32_t, std::string> seen;
        for (;;) {
            std::string block(7, ' ');
            for (char& c : block) c = static_cast<char>(letter(random));
            const std::uint32_t next = fnv1a(state, block);
            const auto [found, added] = seen.emplace(next, block);
            if (!added && found->second != block) {
                pairs.emplace_back(found->second, block);
                state = next;
                break;
            }
        }
    }
    std::vector<std::string> names(1u << rounds);
    for (std::size_t n = 0; n < names.size(); ++n)
        for (unsigned round = 0; round < rounds; ++round)
            names[n] += (n >> round & 1) ? pairs[round].second : pairs[round].first;
    return names;
}

std::vector<std::string> namesAfterALongPrefix(unsigned count, std::size_t prefix) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < count; ++i) names.push_back(std::string(prefix, 'a') + std::to_string(i));
    return names;
}

// One reading of a section of these names, then each name looked up once.
void benchNames(const char* what, const std::vector<std::string>& names) {
    std::string text = "[playlist]\n";
    for (const std::string& name : names) text += name + "=x\n";
    const std::string file = writeFile("profile-bench-names.ini", text);
    const auto start = Clock::now();
    const profile::Section section(file.c_str(), "playlist");
    const double parsed = millisecondsSince(start);
    char value[8];
    unsigned found = 0;
    for (const std::string& name : names) {
        section.GetPrivateProfileStringA("playlist", name.c_str(), "", value, sizeof value, file.c_str());
        if (value[0] == 'x') ++found;
    }
    std::printf("names       %s, %zu names (%.1f MB): read %.1f ms, read and every name looked up %.1f ms, %u found\n",
                what, names.size(), text.size() / 1e6, parsed, millisecondsSince(start), found);
    fs::remove(file);
}

// A file of `mebibytes` without the section asked for: read through, keeping nothing.
void benchLargeFile(unsigned mebibytes) {
    const fs::path file = fs::temp_directory_path() / "profile-bench-large.ini";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const std::string line = "key=" + std::string(1020, 'v') + "\n";
        out << "[other]\n";
        for (unsigned i = 0; i < mebibytes * 1024u; ++i) out << line;
    }
    const auto start = Clock::now();
    const profile::Section section(file.string().c_str(), "playlist");
    const double took = millisecondsSince(start);
    const UINT count = section.GetPrivateProfileIntA("playlist", "NumberOfEntries", 0, file.string().c_str());
    std::printf("large file  %u MiB without the section: read %.0f ms (%.0f MB/s), count %u\n", mebibytes, took,
                mebibytes * 1.048576 / (took / 1000.0), count);
    fs::remove(file);
}

}  // namespace

int main(int argc, char** argv) {
    unsigned largeMebibytes = 256;
    std::vector<unsigned> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") == 0 && i + 1 < argc)
            largeMebibytes = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else sizes.push_back(static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)));
    }
    if (sizes.empty()) sizes = {1000, 10000, 20000, 100000};
    for (unsigned entries : sizes) benchKeyByKey(entries);
    benchNames("sharing one former 32-bit hash value", collidingNames(14));
    benchNames("after a common prefix of 1 KiB", namesAfterALongPrefix(16384, 1024));
    if (largeMebibytes != 0) benchLargeFile(largeMebibytes);
    return 0;
}

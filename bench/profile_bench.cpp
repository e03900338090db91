// How long reading a playlist key by key takes, the way the PLS reader reads it: the count once,
// then one value per index. Prints one line per reader and size; on Windows the platform's own
// reader is measured too, for the sizes it can finish in reasonable time.
//
//   profile_bench [entries...]     default: 1000 10000 20000 100000
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/profile.h"

namespace {

namespace fs = std::filesystem;

using StringReader = DWORD(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, DWORD, LPCSTR);
using IntReader = UINT(WINAPI*)(LPCSTR, LPCSTR, INT, LPCSTR);

struct Reader {
    const char* name;
    StringReader readString;
    IntReader readInt;
    unsigned maxEntries;  // beyond this the reader is too slow to wait for
};

constexpr DWORD kEntryBuffer = 261;

std::string writePlaylist(unsigned entries) {
    const fs::path file = fs::temp_directory_path() / ("profile-bench-" + std::to_string(entries) + ".pls");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "[playlist]\nNumberOfEntries=" << entries << "\n";
    for (unsigned i = 1; i <= entries; ++i)
        out << "File" << i << "=C:\\Music\\Some Artist\\Some Album\\" << i << " - Some Title.mp3\n";
    return file.string();
}

// Milliseconds for one whole read; the count of non-empty values read is checked, not timed.
double readAll(const Reader& reader, const std::string& file, unsigned& found) {
    const auto start = std::chrono::steady_clock::now();
    const UINT count = reader.readInt("playlist", "NumberOfEntries", 0, file.c_str());
    char value[kEntryBuffer];
    found = 0;
    for (UINT i = 1; i <= count; ++i) {
        const std::string key = "File" + std::to_string(i);
        reader.readString("playlist", key.c_str(), "", value, kEntryBuffer, file.c_str());
        if (value[0] != '\0') ++found;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)));
    if (sizes.empty()) sizes = {1000, 10000, 20000, 100000};
    const Reader readers[] = {
        {"ours", profile::GetPrivateProfileStringA, profile::GetPrivateProfileIntA, ~0u},
#ifdef _WIN32
        {"kernel32", ::GetPrivateProfileStringA, ::GetPrivateProfileIntA, 10000},
#endif
    };
    for (unsigned entries : sizes) {
        const std::string file = writePlaylist(entries);
        for (const Reader& reader : readers) {
            if (entries > reader.maxEntries) continue;
            unsigned found = 0;
            const double first = readAll(reader, file, found);
            const double again = readAll(reader, file, found);
            std::printf("%-8s %7u entries: first read %9.1f ms, again %9.1f ms (%.2f us per entry), %u found\n",
                        reader.name, entries, first, again, again * 1000.0 / entries, found);
        }
        fs::remove(file);
    }
    return 0;
}

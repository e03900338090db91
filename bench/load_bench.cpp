// How long a whole load takes through each reader, host calls included: an M3U playlist of a
// million lines and PLS playlists of 10,000 and 100,000 entries, each handed to the recording
// host as a host application would receive it. Prints one line per playlist.
//
//   load_bench
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/session.h"
#include "m3u/m3u_format.h"
#include "pls/pls_format.h"
#include "storage/metastorage.h"

namespace {

namespace fs = std::filesystem;

fs::path benchFile(const std::string& name) { return fs::temp_directory_path() / ("load-bench-" + name); }

std::string entryText(unsigned i) { return "C:\\Music\\Some Artist\\Some Album\\" + std::to_string(i) + " - Some Title.mp3"; }

std::string writeM3U(unsigned lines) {
    const fs::path file = benchFile(std::to_string(lines) + ".m3u");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "#EXTM3U\r\n";
    for (unsigned i = 1; i < lines; ++i) {
        if (i % 2) out << "#EXTINF:215,Some Artist - Some Title\r\n";
        else out << entryText(i) << "\r\n";
    }
    return file.string();
}

std::string writePLS(unsigned entries) {
    const fs::path file = benchFile(std::to_string(entries) + ".pls");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "[playlist]\r\nNumberOfEntries=" << entries << "\r\n";
    for (unsigned i = 1; i <= entries; ++i) out << "File" << i << "=" << entryText(i) << "\r\n";
    return file.string();
}

template <class Format>
void measure(const char* what, const std::string& file, unsigned units) {
    host::Session host;
    MetaStorage<Format> storage;
    storage.initialise();
    const int wide = MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, nullptr, 0);
    std::basic_string<OLECHAR> name(static_cast<std::size_t>(wide), 0);
    MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, &name[0], wide);
    UniqueBstr location(SysAllocString(name.c_str()));
    storage.setLocation(location.get());

    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = storage.load(host.loadArgument());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-28s %9u  %10.1f ms  %7.2f us each  %zu entries  hr 0x%08lX\n", what, units, ms, 1000.0 * ms / units,
                host.entries().size(), static_cast<unsigned long>(hr));
    std::error_code ignored;
    fs::remove(file, ignored);
}

}  // namespace

int main() {
    std::printf("%-28s %9s  %13s  %15s\n", "playlist", "size", "load", "per line/entry");
    measure<M3UFormat>("M3U, lines", writeM3U(1000000), 1000000);
    measure<PLSFormat>("PLS, entries", writePLS(10000), 10000);
    measure<PLSFormat>("PLS, entries", writePLS(100000), 100000);
    return 0;
}

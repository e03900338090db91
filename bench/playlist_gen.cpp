// Writes the playlists the benchmarks load: an M3U playlist of N lines (the header, then an
// "#EXTINF" line before each entry) or a PLS playlist of N entries, CR LF line ends.
//
//   playlist_gen m3u|pls N FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string entryText(unsigned i) {
    return "C:\\Music\\Some Artist\\Some Album\\" + std::to_string(i) + " - Some Title.mp3";
}

void writeM3U(std::FILE* out, unsigned lines) {
    std::fputs("#EXTM3U\r\n", out);
    for (unsigned i = 1; i < lines; ++i) {
        if (i % 2) std::fputs("#EXTINF:215,Some Artist - Some Title\r\n", out);
        else std::fprintf(out, "%s\r\n", entryText(i).c_str());
    }
}

void writePLS(std::FILE* out, unsigned entries) {
    std::fprintf(out, "[playlist]\r\nNumberOfEntries=%u\r\n", entries);
    for (unsigned i = 1; i <= entries; ++i) std::fprintf(out, "File%u=%s\r\n", i, entryText(i).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const bool m3u = argc == 4 && std::strcmp(argv[1], "m3u") == 0;
    const bool pls = argc == 4 && std::strcmp(argv[1], "pls") == 0;
    if (!m3u && !pls) {
        std::fprintf(stderr, "usage: playlist_gen m3u|pls N FILE\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out) {
        std::perror(argv[3]);
        return 1;
    }
    const unsigned count = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    if (m3u) writeM3U(out, count);
    else writePLS(out, count);
    return std::fclose(out) == 0 ? 0 : 1;
}

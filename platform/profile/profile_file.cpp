// Reading a profile file's bytes, alike on every platform: the C runtime's streams, with the name
// in the ANSI code page.
#include <cstdio>
#include <memory>

#include "profile_file.h"

namespace profile::detail {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

std::optional<std::string> readFile(const std::string& path) {
    const UniqueFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    std::string bytes;
    std::size_t got = 0;
    do {
        const std::size_t used = bytes.size();
        bytes.resize(used + kReadChunk);
        got = std::fread(&bytes[used], 1, kReadChunk, file.get());
        bytes.resize(used + got);
    } while (got == kReadChunk);
    if (std::ferror(file.get())) return std::nullopt;
    return bytes;
}

}  // namespace profile::detail

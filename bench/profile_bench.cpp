// What reading a profile costs with our reader, and on Windows with the platform's:
//  - a playlist read key by key, the way the PLS reader reads it (the count once, then one value
//    per index): ours from one reading of the section, the platform's call by call. Playlists
//    are written as they usually are (File, Title and Length keys per entry, the count last),
//    and as File keys only with the count first, for comparison;
//  - files built to be worst for the reading, each against a normal file of the same size: the
//    usual playlist's entries shuffled and reversed (the values then lie out of the order they
//    are asked in), and File keys only shuffled and reversed against the same keys in order; one
//    File key repeated, the shortest lines there are, names that pass the first look of the index
//    ("fa", "nx"), a name of 1 KiB on every line, against the usual playlist;
//  - a large file without the section asked for, which is read through and kept nothing of.
//
//  - with --files, only the reading of each file named, key by key (time per byte too);
//  - with --read-calls, what a read of 1 KiB at a random offset costs on this platform, in each
//    form the reading could use, against reads in order.
//
//   profile_bench [--large MiB] [entries...]     default: --large 256, 1000 10000 20000 100000
//   profile_bench --files FILE...
//   profile_bench --read-calls FILE
//
// The files it writes go into a folder of its own, made for the run and removed after it, so that
// runs at the same time never share a file.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/profile.h"
#include "pls/pls_format.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr DWORD kEntryBuffer = PLSFormat::kValueBytes;
[[maybe_unused]] constexpr unsigned kPlatformMostEntries =
    20000;  // beyond this the platform's reader is too slow to wait for

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "profile_bench: %s\n", what.c_str());
    std::exit(1);
}

// The run's own folder, made where no other run's is.
const fs::path& runFolder() {
    static const fs::path folder = [] {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate = fs::temp_directory_path() / ("profile-bench-" + std::to_string(random()));
            std::error_code error;
            if (fs::create_directory(candidate, error)) return candidate;
        }
        fail("cannot make a folder of its own in " + fs::temp_directory_path().string());
    }();
    return folder;
}

std::string writeFile(const std::string& name, const std::string& bytes) {
    const fs::path file = runFolder() / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) fail("cannot write " + file.string());
    return file.string();
}

std::string fileLine(unsigned i) {
    return "File" + std::to_string(i) + "=C:\\Music\\Some Artist\\Some Album\\" + std::to_string(i) +
           " - Some Title.mp3\r\n";
}

// As playlists are usually written: File, Title and Length for each entry, the count last.
std::string usualEntry(unsigned i) {
    return fileLine(i) + "Title" + std::to_string(i) + "=Some Artist - Some Title " + std::to_string(i) + "\r\nLength" +
           std::to_string(i) + "=215\r\n";
}

std::string usualTail(unsigned entries) { return "NumberOfEntries=" + std::to_string(entries) + "\r\nVersion=2\r\n"; }

std::string usualPlaylist(unsigned entries) {
    std::string text = "[playlist]\r\n";
    for (unsigned i = 1; i <= entries; ++i) text += usualEntry(i);
    return text + usualTail(entries);
}

std::string fileOnlyPlaylist(unsigned entries) {
    std::string text = "[playlist]\r\nNumberOfEntries=" + std::to_string(entries) + "\r\n";
    for (unsigned i = 1; i <= entries; ++i) text += fileLine(i);
    return text;
}

// Reads the count, then File1 .. File<count>, with any reader that has the platform's calls;
// gives the number of values found.
template <class Reader>
unsigned readKeyByKey(const Reader& reader, const char* file) {
    const UINT count = reader.GetPrivateProfileIntA("playlist", "NumberOfEntries", 0, file);
    char value[kEntryBuffer];
    unsigned found = 0;
    for (UINT i = 1; i <= count; ++i) {
        const std::string key = "File" + std::to_string(i);
        reader.GetPrivateProfileStringA("playlist", key.c_str(), "", value, kEntryBuffer, file);
        if (value[0] != '\0') ++found;
    }
    return found;
}

// One reading, then the count and every index asked for: the time of the whole, the best of
// three.
double readingTime(const std::string& file, unsigned& found) {
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        found = readKeyByKey(profile::Section(file.c_str(), "playlist"), file.c_str());
        const double took = millisecondsSince(start);
        if (run == 0 || took < best) best = took;
    }
    return best;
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
    for (const bool usual : {true, false}) {
        const std::string text = usual ? usualPlaylist(entries) : fileOnlyPlaylist(entries);
        const std::string file = writeFile(std::to_string(entries) + ".pls", text);
        unsigned found = 0;
        const double ours = readingTime(file, found);
        std::printf("key by key  %7u entries: ours %9.1f ms (%.3f us per entry), %u found, %s (%.1f MB)\n", entries,
                    ours, ours * 1000.0 / entries, found, usual ? "File/Title/Length, count last" : "File only",
                    text.size() / 1e6);
#ifdef _WIN32
        if (usual && entries <= kPlatformMostEntries) {
            const auto start = Clock::now();
            found = readKeyByKey(PlatformReader(), file.c_str());
            const double platform = millisecondsSince(start);
            std::printf("key by key  %7u entries: kernel32 %9.1f ms (%.2f us per entry), %u found; ours %.0fx faster\n",
                        entries, platform, platform * 1000.0 / entries, found, platform / ours);
        }
#endif
        fs::remove(file);
    }
}

// A file built to be worst for the reading, and the normal file of the same size it is measured
// against.
struct Adversary {
    const char* what;
    std::function<std::string(std::size_t bytes)> text;
    const char* against;  // "the usual playlist" or "the same File keys in order"
};

std::string linesUpTo(std::size_t bytes, const std::function<std::string(unsigned)>& line, const std::string& tail) {
    std::string text = "[playlist]\r\n";
    for (unsigned i = 1; text.size() < bytes; ++i) text += line(i);
    return text + tail;
}

enum class Order { inFile, reversed, shuffled };

std::vector<unsigned> numbered(unsigned entries, Order order) {
    std::vector<unsigned> numbers(entries);
    for (unsigned i = 0; i < entries; ++i) numbers[i] = i + 1;
    if (order == Order::reversed) std::reverse(numbers.begin(), numbers.end());
    if (order == Order::shuffled) std::shuffle(numbers.begin(), numbers.end(), std::mt19937(12345));
    return numbers;
}

// The usual playlist's entries in another order: the same bytes, the values out of the order
// they are asked in.
std::string usualInOrder(unsigned entries, Order order) {
    std::string text = "[playlist]\r\n";
    for (unsigned i : numbered(entries, order)) text += usualEntry(i);
    return text + usualTail(entries);
}

// File keys only, as many as `bytes` hold, in an order.
std::string fileKeysUpTo(std::size_t bytes, Order order) {
    unsigned entries = 0;
    for (std::size_t size = 0; size < bytes; size += fileLine(++entries).size()) {}
    std::string text = "[playlist]\r\nNumberOfEntries=" + std::to_string(entries) + "\r\n";
    for (unsigned i : numbered(entries, order)) text += fileLine(i);
    return text;
}

void benchAdversaries(unsigned entries) {
    const std::string usual = usualPlaylist(entries);
    const std::size_t bytes = usual.size();
    const std::string count = "NumberOfEntries=" + std::to_string(entries) + "\r\n";
    const char* const kUsual = "the usual playlist";
    const char* const kInOrder = "the same File keys in order";
    const Adversary adversaries[] = {
        {"entries shuffled", [&](std::size_t) { return usualInOrder(entries, Order::shuffled); }, kUsual},
        {"entries reversed", [&](std::size_t) { return usualInOrder(entries, Order::reversed); }, kUsual},
        {"File keys only, shuffled", [](std::size_t b) { return fileKeysUpTo(b, Order::shuffled); }, kInOrder},
        {"File keys only, reversed", [](std::size_t b) { return fileKeysUpTo(b, Order::reversed); }, kInOrder},
        {"one File key repeated",
         [&](std::size_t b) {
             return linesUpTo(
                 b, [](unsigned) { return std::string("File1=x\r\n"); }, count);
         },
         kUsual},
        {"shortest lines",
         [&](std::size_t b) {
             return linesUpTo(
                 b, [](unsigned) { return std::string("a=b\n"); }, count);
         },
         kUsual},
        {"names with the index's first letters",
         [&](std::size_t b) {
             return linesUpTo(
                 b, [](unsigned i) { return std::string(i % 2 ? "fa=b\n" : "nx=y\n"); }, count);
         },
         kUsual},
        {"File keys of 10 digits",
         [&](std::size_t b) {
             return linesUpTo(
                 b, [](unsigned i) { return "File" + std::to_string(4000000000u + i) + "=v\n"; }, count);
         },
         kUsual},
        {"a name of 1 KiB on each line",
         [&](std::size_t b) {
             return linesUpTo(
                 b, [](unsigned) { return std::string(1024, 'n') + "=v\n"; }, count);
         },
         kUsual},
    };
    unsigned found = 0;
    const auto timeOf = [&](const std::string& text) {
        const std::string file = writeFile("adversary.pls", text);
        const double took = readingTime(file, found);
        fs::remove(file);
        return took;
    };
    const double normal = timeOf(usual);
    const double inOrder = timeOf(fileKeysUpTo(bytes, Order::inFile));
    std::printf("adversary   %7u entries (%.1f MB): %s %.1f ms; %s %.1f ms\n", entries, bytes / 1e6, kUsual, normal,
                kInOrder, inOrder);
    for (const Adversary& adversary : adversaries) {
        const double took = timeOf(adversary.text(bytes));
        const double base = adversary.against == kUsual ? normal : inOrder;
        std::printf("adversary   %7u entries (%.1f MB): %s %.1f ms, %.2fx %s, %u found\n", entries, bytes / 1e6,
                    adversary.what, took, took / base, adversary.against, found);
    }
}

// A file of `mebibytes` without the section asked for: read through, keeping nothing.
void benchLargeFile(unsigned mebibytes) {
    const fs::path file = runFolder() / "large.ini";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const std::string line = "key=" + std::string(1020, 'v') + "\n";
        out << "[other]\n";
        for (unsigned i = 0; i < mebibytes * 1024u; ++i) out << line;
        out.close();
        if (!out) fail("cannot write " + file.string());
    }
    const auto start = Clock::now();
    const profile::Section section(file.string().c_str(), "playlist");
    const double took = millisecondsSince(start);
    const UINT count = section.GetPrivateProfileIntA("playlist", "NumberOfEntries", 0, file.string().c_str());
    std::printf("large file  %u MiB without the section: read %.0f ms (%.0f MB/s), count %u\n", mebibytes, took,
                mebibytes * 1.048576 / (took / 1000.0), count);
    fs::remove(file);
}

// The reading alone of each file, key by key, the best of three.
void benchFiles(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        std::error_code error;
        const std::uintmax_t bytes = fs::file_size(file, error);
        if (error) fail("cannot read " + file);
        unsigned found = 0;
        const double took = readingTime(file, found);
        std::printf("file  %s: %.1f ms, %.2f ns per byte, %u found (%.1f MB)\n", file.c_str(), took,
                    took * 1e6 / static_cast<double>(bytes), found, static_cast<double>(bytes) / 1e6);
    }
}

// Reads of 1 KiB: at random offsets, with the offset given to the read and by moving the file's
// position first; and one after the other, in order.
constexpr int kReads = 20000;
constexpr std::size_t kReadSize = 1024;

#ifdef _WIN32
struct BenchFile {
    explicit BenchFile(const std::string& name)
        : handle(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~BenchFile() { CloseHandle(handle); }
    bool readAt(std::uint64_t offset, char* into) const {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        return ReadFile(handle, into, kReadSize, &got, &at) != FALSE;
    }
    bool seekAndRead(std::uint64_t offset, char* into) const {
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(offset);
        DWORD got = 0;
        return SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) && ReadFile(handle, into, kReadSize, &got, nullptr);
    }
    bool readOn(char* into) const {
        DWORD got = 0;
        return ReadFile(handle, into, kReadSize, &got, nullptr) != FALSE;
    }
    HANDLE handle;
    static constexpr const char* kAtOffset = "ReadFile with an OVERLAPPED offset";
    static constexpr const char* kSeek = "SetFilePointerEx, then ReadFile";
    static constexpr const char* kOn = "ReadFile in order";
};
#else
struct BenchFile {
    explicit BenchFile(const std::string& name) : fd(::open(name.c_str(), O_RDONLY)) {}
    ~BenchFile() { ::close(fd); }
    bool readAt(std::uint64_t offset, char* into) const {
        return ::pread(fd, into, kReadSize, static_cast<off_t>(offset)) >= 0;
    }
    bool seekAndRead(std::uint64_t offset, char* into) const {
        return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0 && ::read(fd, into, kReadSize) >= 0;
    }
    bool readOn(char* into) const { return ::read(fd, into, kReadSize) >= 0; }
    int fd;
    static constexpr const char* kAtOffset = "pread";
    static constexpr const char* kSeek = "lseek, then read";
    static constexpr const char* kOn = "read in order";
};
#endif

void benchReadCalls(const std::string& name) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(name, error);
    if (error || size < 2 * kReadSize) fail("cannot read " + name + ", or it is too short");
    std::vector<std::uint64_t> offsets(kReads);
    std::mt19937_64 random(99);
    for (std::uint64_t& offset : offsets) offset = random() % (size - kReadSize);
    char buffer[kReadSize];
    for (int round = 0; round < 2; ++round) {
        const BenchFile file(name);
        const auto timed = [&](const char* how, const std::function<bool(std::uint64_t)>& read) {
            const auto start = Clock::now();
            for (const std::uint64_t offset : offsets)
                if (!read(offset)) fail(std::string(how) + " failed on " + name);
            std::printf("read calls  %s: %.2f us a read of 1 KiB (%d reads)\n", how,
                        millisecondsSince(start) * 1000.0 / kReads, kReads);
        };
        timed(BenchFile::kAtOffset, [&](std::uint64_t offset) { return file.readAt(offset, buffer); });
        timed(BenchFile::kSeek, [&](std::uint64_t offset) { return file.seekAndRead(offset, buffer); });
        file.seekAndRead(0, buffer);
        timed(BenchFile::kOn, [&](std::uint64_t) { return file.readOn(buffer); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--files") == 0) {
        benchFiles(std::vector<std::string>(argv + 2, argv + argc));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--read-calls") == 0) {
        benchReadCalls(argv[2]);
        return 0;
    }
    unsigned largeMebibytes = 256;
    std::vector<unsigned> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") == 0 && i + 1 < argc)
            largeMebibytes = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else sizes.push_back(static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)));
    }
    if (sizes.empty()) sizes = {1000, 10000, 20000, 100000};
    for (unsigned entries : sizes) benchKeyByKey(entries);
    benchAdversaries(sizes.back());
    if (largeMebibytes != 0) benchLargeFile(largeMebibytes);
    std::error_code ignored;
    fs::remove_all(runFolder(), ignored);
    return 0;
}

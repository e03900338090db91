// Writes the playlists the benchmarks load, CR LF line ends:
//
//   playlist_gen m3u N FILE         N entries, each an "#EXTINF" line and its location, after the
//                                   "#EXTM3U" header: 2N + 1 lines
//   playlist_gen pls N FILE         N entries as playlists are usually written: File, Title and
//                                   Length for each, NumberOfEntries and Version last
//   playlist_gen pls-file N FILE    N entries of File keys only, NumberOfEntries first
//   playlist_gen encoded ENCODING ORDER N FILE
//                                   the usual playlist of N entries with non-ASCII values (Latin-1
//                                   letters), in ENCODING "ansi" (code page 1252), "utf8" (with
//                                   its byte-order mark) or "utf16le" (with its mark), and in
//                                   ORDER "in-order" or "shuffled"
//   playlist_gen aimed KIND BYTES FILE
//                                   a PLS playlist of about BYTES, built against a profile reading
//                                   that indexes the File<n> keys by their number n (see kKinds);
//                                   KIND "normal" is a usual playlist of the same size, for the ratio
//
// Locations are relative paths with forward slashes, which every reader measured takes as they are.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string location(unsigned long i) {
    return "Music/Some Artist/Some Album/" + std::to_string(i) + " - Some Title.mp3";
}

void writeM3U(std::FILE* out, unsigned long entries) {
    std::fputs("#EXTM3U\r\n", out);
    for (unsigned long i = 1; i <= entries; ++i)
        std::fprintf(out, "#EXTINF:215,Some Artist - Some Title %lu\r\n%s\r\n", i, location(i).c_str());
}

std::string entry(unsigned long i) {
    const std::string n = std::to_string(i);
    return "File" + n + "=" + location(i) + "\r\nTitle" + n + "=Some Artist - Some Title " + n + "\r\nLength" + n +
           "=215\r\n";
}

void writeEntry(std::FILE* out, unsigned long i) { std::fputs(entry(i).c_str(), out); }

void writePLS(std::FILE* out, unsigned long entries) {
    std::fputs("[playlist]\r\n", out);
    for (unsigned long i = 1; i <= entries; ++i) writeEntry(out, i);
    std::fprintf(out, "NumberOfEntries=%lu\r\nVersion=2\r\n", entries);
}

void writeFileOnlyPLS(std::FILE* out, unsigned long entries) {
    std::fprintf(out, "[playlist]\r\nNumberOfEntries=%lu\r\n", entries);
    for (unsigned long i = 1; i <= entries; ++i) std::fprintf(out, "File%lu=%s\r\n", i, location(i).c_str());
}

// --- Playlists aimed at an index of the File<n> keys by n. Each writes lines until the file
// holds `bytes`, after a header whose count is that of the normal playlist of the same size, so
// that the count never stops the reader sooner than in the normal one.

unsigned long normalEntries(unsigned long long bytes) {
    return static_cast<unsigned long>(bytes / entry(100000).size());
}

// Writes lines made by `line(i)` for i = 1, 2, ... until `bytes` are written.
template <class Line>
void fill(std::FILE* out, unsigned long long bytes, Line line) {
    unsigned long long written = static_cast<unsigned long long>(std::ftell(out));
    for (unsigned long i = 1; written < bytes; ++i) {
        const std::string text = line(i);
        std::fwrite(text.data(), 1, text.size(), out);
        written += text.size();
    }
}

std::string crlf(const std::string& text) { return text + "\r\n"; }

// The numbers of the entries that the usual playlist of `bytes` holds after what `out` holds
// already (the aimed header), in order.
std::vector<unsigned long> entriesIn(std::FILE* out, unsigned long long bytes) {
    auto written = static_cast<unsigned long long>(std::ftell(out));
    std::vector<unsigned long> order;
    for (unsigned long i = 1; written < bytes; ++i) {
        order.push_back(i);
        written += entry(i).size();
    }
    return order;
}

std::vector<unsigned long> shuffledEntries(std::FILE* out, unsigned long long bytes) {
    std::vector<unsigned long> order = entriesIn(out, bytes);
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));  // the same playlist every time
    return order;
}

void writeInOrder(std::FILE* out, const std::vector<unsigned long>& order) {
    for (const unsigned long i : order) writeEntry(out, i);
}

struct Kind {
    const char* name;
    const char* aim;
    void (*write)(std::FILE*, unsigned long long bytes);
};

const Kind kKinds[] = {
    {"normal", "a usual File/Title/Length playlist of the same size, which the others are compared with",
     [](std::FILE* out, unsigned long long bytes) { writeInOrder(out, entriesIn(out, bytes)); }},
    {"shuffled-entries",
     "the usual playlist's entries in shuffled order: the values lie out of the order they are asked in",
     [](std::FILE* out, unsigned long long bytes) { writeInOrder(out, shuffledEntries(out, bytes)); }},
    {"reversed-entries", "the usual playlist's entries last to first",
     [](std::FILE* out, unsigned long long bytes) {
         std::vector<unsigned long> order = entriesIn(out, bytes);
         std::reverse(order.begin(), order.end());
         writeInOrder(out, order);
     }},
    {"wrapping-numbers",
     "File numbers 2^32 + n and 2^64 + n: an index that parses n into 32 or 64 bits "
     "without checking folds them onto File1, File2, ...",
     [](std::FILE* out, unsigned long long bytes) {
         fill(out, bytes, [](unsigned long i) {
             return crlf("File" + std::to_string(4294967296ull + i) + "=" + location(i)) +
                    crlf("File18446744073709" + std::to_string(551616ull + i) + "=" + location(i));
         });
     }},
    {"long-numbers",
     "File numbers of 200 digits, and numbers behind 200 leading zeros (a name of its own, "
     "not File<n>): the number's parse and the name's comparison run long",
     [](std::FILE* out, unsigned long long bytes) {
         fill(out, bytes, [](unsigned long i) {
             return crlf("File" + std::string(200, '9') + std::to_string(i) + "=x") +
                    crlf("File" + std::string(200, '0') + std::to_string(i) + "=x");
         });
     }},
    {"other-keys",
     "File1, then short keys that are not File<n> (a=b lines): nothing to index, everything to skip; "
     "a reader that keeps every key pays its record per key",
     [](std::FILE* out, unsigned long long bytes) {
         std::fputs("File1=x\r\n", out);
         fill(out, bytes, [](unsigned long) { return std::string("a=b\r\n"); });
     }},
    {"file-like-keys",
     "keys that begin as File keys and are not (Filename, File1x, File-1, File 1): "
     "each has to be told from File<n> past its prefix",
     [](std::FILE* out, unsigned long long bytes) {
         fill(out, bytes, [](unsigned long i) {
             const std::string n = std::to_string(i);
             return crlf("Filename" + n + "=x") + crlf("File" + n + "x=x") + crlf("File-" + n + "=x") +
                    crlf("File " + n + "x=x");
         });
     }},
    {"long-values",
     "File<n> values of 64 KiB, far beyond the 260 bytes the reader can receive: "
     "what a value costs when it is not kept",
     [](std::FILE* out, unsigned long long bytes) {
         const std::string value(64 * 1024, 'v');
         fill(out, bytes, [&](unsigned long i) { return crlf("File" + std::to_string(i) + "=" + value); });
     }},
    {"duplicate-keys",
     "File1 again and again, in changing case (the first occurrence counts): an index that "
     "keeps or compares every duplicate",
     [](std::FILE* out, unsigned long long bytes) {
         const char* const names[] = {"File1", "FILE1", "file1", "fILE1"};
         fill(out, bytes, [&](unsigned long i) { return crlf(std::string(names[i % 4]) + "=" + location(i)); });
     }},
    {"many-sections",
     "the [playlist] header again and again, a File key after each: what the search for the "
     "section and its end costs",
     [](std::FILE* out, unsigned long long bytes) {
         fill(out, bytes, [](unsigned long i) {
             return crlf("[playlist]") + crlf("File" + std::to_string(i) + "=" + location(i));
         });
     }},
};

// --- The usual playlist with non-ASCII values, in each encoding a profile may have.

std::u16string widened(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string encodedEntry(unsigned long i) {
    const std::u16string n = widened(std::to_string(i));
    return u"File" + n + u"=M\u00FAsica/Sigur R\u00F3s/\u00C1g\u00E6tis byrjun/" + n +
           u" - Svefn-g-englar.mp3\r\nTitle" + n + u"=Sigur R\u00F3s - Ny batter\u00ED " + n + u"\r\nLength" + n +
           u"=215\r\n";
}

// Text of Latin-1 letters alone as the file holds it: one byte each in code page 1252, UTF-8, or
// UTF-16 little-endian.
std::string encoded(const std::u16string& text, const std::string& encoding) {
    std::string out;
    for (const char16_t c : text) {
        if (encoding == "utf16le") {
            out += static_cast<char>(c & 0xFF);
            out += static_cast<char>(c >> 8);
        } else if (encoding == "utf8" && c >= 0x80) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int writeEncoded(const std::string& encoding, const std::string& order, unsigned long entries, std::FILE* out) {
    const char* const mark = encoding == "utf8" ? "\xEF\xBB\xBF" : encoding == "utf16le" ? "\xFF\xFE" : "";
    if ((!*mark && encoding != "ansi") || (order != "in-order" && order != "shuffled")) return 2;
    std::vector<unsigned long> numbers(entries);
    for (unsigned long i = 0; i < entries; ++i) numbers[i] = i + 1;
    if (order == "shuffled") std::shuffle(numbers.begin(), numbers.end(), std::mt19937(12345));
    std::fputs(mark, out);
    const auto put = [&](const std::u16string& text) {
        const std::string bytes = encoded(text, encoding);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
    };
    put(u"[playlist]\r\n");
    for (const unsigned long i : numbers) put(encodedEntry(i));
    put(u"NumberOfEntries=" + widened(std::to_string(entries)) + u"\r\nVersion=2\r\n");
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: playlist_gen m3u|pls|pls-file N FILE\n       playlist_gen aimed KIND BYTES FILE\n"
                 "       playlist_gen encoded ansi|utf8|utf16le in-order|shuffled N FILE\n"
                 "       playlist_gen kinds   (each kind and what it aims at, a tab between)\n");
    return 2;
}

std::FILE* create(const char* name) {
    std::FILE* out = std::fopen(name, "wb");
    if (!out) std::perror(name);
    return out;
}

int finish(std::FILE* out) { return std::fclose(out) == 0 ? 0 : 1; }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "kinds") == 0) {
        for (const Kind& kind : kKinds) std::printf("%s\t%s\n", kind.name, kind.aim);
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "aimed") == 0) {
        for (const Kind& kind : kKinds) {
            if (std::strcmp(argv[2], kind.name) != 0) continue;
            std::FILE* out = create(argv[4]);
            if (!out) return 1;
            const unsigned long long bytes = std::strtoull(argv[3], nullptr, 10);
            std::fprintf(out, "[playlist]\r\nNumberOfEntries=%lu\r\n", normalEntries(bytes));
            kind.write(out, bytes);
            return finish(out);
        }
        return usage();
    }
    if (argc == 6 && std::strcmp(argv[1], "encoded") == 0) {
        std::FILE* out = create(argv[5]);
        if (!out) return 1;
        const int wrong = writeEncoded(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10), out);
        if (wrong != 0) {
            std::fclose(out);
            std::remove(argv[5]);
            return usage();
        }
        return finish(out);
    }
    if (argc != 4) return usage();
    void (*write)(std::FILE*, unsigned long) = nullptr;
    if (std::strcmp(argv[1], "m3u") == 0) write = writeM3U;
    else if (std::strcmp(argv[1], "pls") == 0) write = writePLS;
    else if (std::strcmp(argv[1], "pls-file") == 0) write = writeFileOnlyPLS;
    else return usage();
    std::FILE* out = create(argv[3]);
    if (!out) return 1;
    write(out, std::strtoul(argv[2], nullptr, 10));
    return finish(out);
}

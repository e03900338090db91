// An input placed so that one of a reader's read boundaries falls inside it. The readers read a
// file in pieces (the M3U reader 16 KiB at a time, the profile reader 64 KiB), and a short input
// never reaches a second piece; each harness therefore checks every input twice, as it is and so
// placed, and an input a campaign keeps replays both ways.
//
// Comment lines that no reader publishes go in before the input's first line, as many bytes as
// put the boundary at a point of the input that its own bytes choose (in UTF-16 it may fall
// between the two bytes of a unit). After a UTF-16 byte-order mark they are written in UTF-16. A
// UTF-8 mark is text to one reading and no text to another, so the lines go after the line that
// holds it instead; an input that is that line alone is left as it is.
#pragma once

#include <cstddef>
#include <numeric>
#include <string>

#include "m3u/text_stream.h"
#include "platform/profile/profile_read_size.h"

namespace fuzz {

inline constexpr std::size_t kM3UReadBytes = TextStream::kReadBytes;
inline constexpr std::size_t kProfileReadBytes = profile::detail::kReadPiece;

inline std::string acrossBoundary(const std::string& bytes, std::size_t boundary, char comment) {
    std::size_t at = 0, unit = 1;  // where the lines go, and the width of a character
    bool bigEndian = false;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        at = bytes.find('\n');
        if (at == std::string::npos) return bytes;
        ++at;
    } else if (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0) {
        at = 2;
        unit = 2;
        bigEndian = bytes[0] == '\xFE';
    }
    const std::size_t rest = bytes.size() - at;
    const std::size_t point =
        std::accumulate(bytes.begin(), bytes.end(), std::size_t{0},
                        [](std::size_t sum, char c) { return sum + static_cast<unsigned char>(c); }) %
        (rest + 1);
    // the first boundary that leaves room for at least one line end before the point
    std::size_t padding = boundary - (at + point) % boundary;
    if (padding < unit) padding += boundary;
    padding -= padding % unit;

    std::string out = bytes.substr(0, at);
    const auto put = [&](char c) {
        if (unit == 1) {
            out += c;
        } else {
            out += bigEndian ? '\0' : c;
            out += bigEndian ? c : '\0';
        }
    };
    constexpr std::size_t kLineUnits = 1000;  // well within every reader's line
    for (std::size_t units = padding / unit; units != 0;) {
        const std::size_t line = units > kLineUnits + 1 ? kLineUnits : units;
        if (line > 1) put(comment);
        for (std::size_t i = 2; i < line; ++i) put('x');
        put('\n');
        units -= line;
    }
    out.append(bytes, at, std::string::npos);
    return out;
}

}  // namespace fuzz

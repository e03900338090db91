// What the M3U reader makes of a file's bytes, worked out byte by byte and apart from the reader,
// for the tests and the fuzz harness: text mode first (CR LF read as LF, nothing from the first
// 0x1A on), then pieces of at most TextStream::kPieceBytes ending with their first LF, each
// looked at up to its first NUL and cut at its last CR, then at its last LF, by characters of the
// ANSI code page; every piece creates a track, a text that begins with "#" is not published, and
// a text the code page cannot convert ends the reading there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "host/records.h"
#include "m3u/text_stream.h"
#include "platform/win.h"
#include "support/text.h"

struct M3UModel {
    host::Entries entries;
    std::size_t creations = 0;  // one track for each piece
};

namespace m3u_model_detail {

// What text mode delivers: CR LF as LF, every other CR kept, nothing from the first 0x1A on.
inline std::string delivered(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size() && raw[i] != '\x1A'; ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;  // the LF follows
        out += raw[i];
    }
    return out;
}

// One line read of at most kPieceBytes: up to and including the first LF, or kPieceBytes bytes.
inline std::vector<std::string> pieces(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = 0;
        while (length < TextStream::kPieceBytes && at + length < text.size()) {
            if (text[at + length++] == '\n') break;
        }
        out.push_back(text.substr(at, length));
        at += length;
    }
    return out;
}

inline bool leadByte932(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The text ended at its last `end` byte, found walking by characters: after a lead byte of 932
// the next byte belongs to the same character; a lead byte at the very end is passed over.
inline std::string cutAtLast(const std::string& text, char end, bool doubleByte) {
    std::size_t found = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (doubleByte && leadByte932(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        if (text[i] == end) found = i;
    }
    return found == std::string::npos ? text : text.substr(0, found);
}

// ASCII reads alike in every ANSI code page; only other text needs the conversion, which is slow
// over megabytes in a debug build.
inline host::Text asTheHostSeesIt(const std::string& text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    return ascii ? host::Text(text) : ansiText(text);
}

}  // namespace m3u_model_detail

// The model for the ANSI code page of the run (the double-byte rule under 932).
inline M3UModel m3uModelOf(const std::string& raw) {
    using namespace m3u_model_detail;
    const bool doubleByte = GetACP() == 932;
    M3UModel expected;
    int key = 0;
    for (const std::string& piece : pieces(delivered(raw))) {
        ++expected.creations;
        std::string text = piece.substr(0, piece.find('\0'));  // a NUL ends what is looked at
        text = cutAtLast(cutAtLast(text, '\r', doubleByte), '\n', doubleByte);
        if (!text.empty() && text[0] == '#') continue;
        // A text the code page cannot convert ends the reading there, nothing of it published.
        if (!text.empty() && MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0) == 0) break;
        expected.entries.push_back({key++, asTheHostSeesIt(text)});
    }
    return expected;
}

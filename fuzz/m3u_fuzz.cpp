// An M3U load of any bytes: the load succeeds, the host ends balanced, and the entries are those
// that a small model of the piece rules of its own predicts, in the ANSI code page of the run
// (STANDIN_ACP natively, the locale under Wine; the double-byte rule applies under 932). Each
// input is loaded as it is and placed across a read boundary of the reader.
#include <string>
#include <vector>

#include "across_boundary.h"
#include "check.h"
#include "support/load.h"

namespace {

constexpr std::size_t kPieceBytes = TextStream::kPieceBytes;

// What text mode delivers: CR LF as LF, every other CR kept, nothing from the first 0x1A on.
std::string delivered(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size() && raw[i] != '\x1A'; ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;  // the LF follows
        out += raw[i];
    }
    return out;
}

// One line read of at most kPieceBytes: up to and including the first LF, or kPieceBytes bytes.
std::vector<std::string> pieces(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = 0;
        while (length < kPieceBytes && at + length < text.size()) {
            if (text[at + length++] == '\n') break;
        }
        out.push_back(text.substr(at, length));
        at += length;
    }
    return out;
}

bool leadByte932(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The text ended at its last `end` byte, found walking by characters: after a lead byte of 932
// the next byte belongs to the same character; a lead byte at the very end is passed over.
std::string cutAtLast(const std::string& text, char end, bool doubleByte) {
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

struct Expected {
    host::Entries entries;
    std::size_t creations = 0;
};

Expected model(const std::string& raw) {
    const bool doubleByte = GetACP() == 932;
    Expected expected;
    int key = 0;
    for (const std::string& piece : pieces(delivered(raw))) {
        ++expected.creations;
        std::string text = piece.substr(0, piece.find('\0'));  // a NUL ends what is looked at
        text = cutAtLast(cutAtLast(text, '\r', doubleByte), '\n', doubleByte);
        if (!text.empty() && text[0] == '#') continue;
        // A text the code page cannot convert ends the reading there, nothing of it published.
        if (!text.empty() && MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0) == 0) break;
        expected.entries.push_back({key++, ansiText(text)});
    }
    return expected;
}

std::string describe(const host::Entries& entries) {
    std::string out;
    for (const host::Entry& e : entries) out += std::to_string(e.key.number()) + ":" + e.location.utf8() + "|";
    return out;
}

void check(const std::string& bytes) {
    const Expected expected = model(bytes);
    const Outcome out = loadM3U(bytes);
    FUZZ_CHECK(out.result == S_OK, "Load returned 0x%08X", static_cast<unsigned>(out.result));
    FUZZ_CHECK(out.imbalance.empty(), "host not balanced: %s", out.imbalance.c_str());
    FUZZ_CHECK(out.getTrackListCalls == 1, "GetTrackList called %zu times", out.getTrackListCalls);
    FUZZ_CHECK(out.creationAttempts == expected.creations, "%zu tracks created, the model expects %zu",
               out.creationAttempts, expected.creations);
    FUZZ_CHECK(out.entries == expected.entries, "entries %s, the model expects %s", describe(out.entries).c_str(),
               describe(expected.entries).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

// Each input as it is, and placed across a read boundary of the reader.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    check(bytes);
    check(fuzz::acrossBoundary(bytes, fuzz::kM3UReadBytes, '#'));
    return 0;
}

// An M3U load of any bytes: the load succeeds, the host ends balanced, and the entries are those
// that the model of the piece rules (support/m3u_model.h) predicts, in the ANSI code page of the run
// (STANDIN_ACP natively, the locale under Wine; the double-byte rule applies under 932). Each
// input is loaded as it is and placed across a read boundary of the reader.
#include <string>
#include <vector>

#include "across_boundary.h"
#include "check.h"
#include "support/load.h"
#include "support/m3u_model.h"

namespace {

std::string describe(const host::Entries& entries) {
    std::string out;
    for (const host::Entry& e : entries) out += std::to_string(e.key.number()) + ":" + e.location.utf8() + "|";
    return out;
}

void check(const std::string& bytes) {
    const M3UModel expected = m3uModelOf(bytes);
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

// What a reader's load of any bytes must come to, in every harness that loads: S_OK, the host
// balanced, the list asked for once, and the tracks and entries the harness's own model gives.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>

#include "check.h"
#include "host/values.h"
#include "support/load.h"

namespace fuzz {

// The entries on one line, each as its key and location print.
inline std::string describe(const host::Entries& entries) {
    std::ostringstream out;
    for (const host::Entry& e : entries) out << e << "|";
    return out.str();
}

// `rule` names what the expected values come from, for the message.
inline void checkLoad(const Outcome& out, std::size_t creations, const host::Entries& entries, const char* rule) {
    FUZZ_CHECK(out.result == S_OK, "Load returned 0x%08X", static_cast<unsigned>(out.result));
    FUZZ_CHECK(out.imbalance.empty(), "host not balanced: %s", out.imbalance.c_str());
    FUZZ_CHECK(out.getTrackListCalls == 1, "GetTrackList called %zu times", out.getTrackListCalls);
    FUZZ_CHECK(out.creationAttempts == creations, "%zu tracks created, %s gives %zu", out.creationAttempts, rule,
               creations);
    FUZZ_CHECK(out.entries == entries, "entries %s, %s gives %s", describe(out.entries).c_str(), rule,
               describe(entries).c_str());
}

}  // namespace fuzz

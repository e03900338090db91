// An M3U load of any bytes: the load succeeds, the host ends balanced, and the entries are those
// that the model of the piece rules (support/m3u_model.h) predicts, in the ANSI code page of the run
// (STANDIN_ACP natively, the locale under Wine; the double-byte rule applies under 932). Each
// input is loaded as it is and placed across a read boundary of the reader.
#include <string>
#include <vector>

#include "across_boundary.h"
#include "check.h"
#include "load_checks.h"
#include "support/load.h"
#include "support/m3u_model.h"

namespace {

void check(const std::string& bytes) {
    const M3UModel expected = m3uModelOf(bytes);
    fuzz::checkLoad(loadM3U(bytes), expected.creations, expected.entries, "the model");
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

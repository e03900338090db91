// A profile's bytes, read once piece by piece from the regular file that holds them.
#include "profile_file.h"

#include <memory>

#include "platform/regular_file.h"

namespace profile::detail {

bool readRegularFile(const std::string& path, ByteSink& sink) {
    RegularFile file(path.c_str());
    if (!file.isOpen()) return false;
    const std::unique_ptr<char[]> piece(new char[kReadPiece]);
    for (;;) {
        std::size_t got = 0;
        if (!file.read(piece.get(), kReadPiece, got)) return false;
        if (got == 0 || !sink.take({piece.get(), got})) return true;
    }
}

}  // namespace profile::detail

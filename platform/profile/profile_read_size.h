// The bytes a profile reading reads from its file at a time, whatever the file's size: what the
// reading's window holds, and where the tests and the fuzzing harnesses put text across a read.
#pragma once

#include <cstddef>

namespace profile::detail {

inline constexpr std::size_t kReadPiece = 64 * 1024;

}  // namespace profile::detail

// The file under a profile name: where the platform looks for it (the one part that differs
// between platforms), and its bytes read once, piece by piece.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace profile::detail {

// The path at which the platform looks for a profile of this name: a bare name (no folder in it)
// lies in the Windows directory on Windows and in the current directory elsewhere. An empty or
// null name denotes no file: the result is empty.
std::string locateProfile(const char* fileName);

// Receives a file's bytes in pieces, in order; returns false once it needs no more.
class ByteSink {
public:
    virtual bool take(std::string_view bytes) = 0;

protected:
    ~ByteSink() = default;
};

// The bytes read at a time: what one reading holds of the file, whatever the file's size.
inline constexpr std::size_t kReadPiece = 64 * 1024;

// Opens the regular file at path once (without waiting on a device or a pipe, which are refused)
// and hands its bytes to sink until the end or until sink has enough. False when there is no
// regular file to open or reading it fails.
bool readRegularFile(const std::string& path, ByteSink& sink);

}  // namespace profile::detail

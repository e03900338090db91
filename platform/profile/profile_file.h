// The file under a profile name: where the platform looks for it, whether it changed since it was
// read, and its bytes. Only this file's implementations differ between platforms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace profile::detail {

// What tells one file from another, and one state of a file from the next.
struct FileStamp {
    std::string identity;  // the same for every name of the same file
    std::uint64_t changeTime = 0;
    std::uint64_t size = 0;
};

inline bool sameFile(const FileStamp& a, const FileStamp& b) { return a.identity == b.identity; }
inline bool sameState(const FileStamp& a, const FileStamp& b) {
    return sameFile(a, b) && a.changeTime == b.changeTime && a.size == b.size;
}

// The path at which the platform looks for a profile of this name: a bare name (no folder in it)
// lies in the Windows directory on Windows and in the current directory elsewhere. An empty or
// null name denotes no file: the result is empty.
std::string locateProfile(const char* fileName);

// The stamp of the regular file at path, or nothing when there is none (missing, a folder, a
// device).
std::optional<FileStamp> stampFile(const std::string& path);

// The whole content of the file at path, read as bytes; nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

}  // namespace profile::detail

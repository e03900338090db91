// Where a profile lies and when it changed, off Windows: a bare name is taken from the current
// directory; the file is known by its device and inode.
#include <sys/stat.h>

#include "profile_file.h"

namespace profile::detail {

std::string locateProfile(const char* fileName) {
    if (fileName == nullptr) return {};
    return fileName;
}

std::optional<FileStamp> stampFile(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    FileStamp stamp;
    stamp.identity = std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino);
    stamp.changeTime = static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000000000u +
                       static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    return stamp;
}

}  // namespace profile::detail

// Where a profile lies and how its bytes are read, off Windows: a bare name is taken from the
// current directory; the file is opened without blocking and read only if it is a regular file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/unique.h"
#include "profile_file.h"

namespace profile::detail {

namespace {

bool isRegularFile(int fd) noexcept {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::string locateProfile(const char* fileName) {
    if (fileName == nullptr) return {};
    return fileName;
}

bool readRegularFile(const std::string& path, ByteSink& sink) {
    if (path.empty()) return false;
    // O_NONBLOCK: a FIFO without a writer would otherwise hold the open
    const UniqueFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0 || !isRegularFile(file.get())) return false;
    const std::unique_ptr<char[]> piece(new char[kReadPiece]);
    for (;;) {
        const ssize_t got = ::read(file.get(), piece.get(), kReadPiece);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0 || !sink.take({piece.get(), static_cast<std::size_t>(got)})) return true;
    }
}

}  // namespace profile::detail

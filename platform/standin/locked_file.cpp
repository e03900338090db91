// A file replaced whole under a lock: see locked_file.h.
#include "locked_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace standin {
namespace {

std::atomic<bool> exitBeforeRename{false};

bool failed(std::string& reason, const std::string& why) {
    reason = why;
    return false;
}
bool failedWith(std::string& reason, int error) { return failed(reason, std::strerror(error)); }

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

FileStamp stampOf(const struct stat& status) {
    FileStamp stamp;
    stamp.known = stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = static_cast<unsigned long long>(status.st_size);
    stamp.modified = status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
    stamp.changed = status.st_ctim.tv_sec * 1000000000LL + status.st_ctim.tv_nsec;
    return stamp;
}

FileStamp noFile() {
    FileStamp stamp;
    stamp.known = true;
    return stamp;
}

bool writeAll(int descriptor, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

std::string temporaryOf(const std::string& target, pid_t writer) { return target + ".tmp." + std::to_string(writer); }

// Only writers make temporary files, and only under the lock: one whose process has ended is left
// over from a writer that was killed before its rename.
void removeStaleTemporaries(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::string prefix = target.substr(folder.size()) + ".tmp.";
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.empty() ? "." : folder.c_str()), &closedir);
    if (!listing) return;
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 || name.compare(0, prefix.size(), prefix))
            continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t writer = static_cast<pid_t>(std::stol(digits));
        if (writer == getpid() || kill(writer, 0) == 0 || errno != ESRCH) continue;
        unlink((folder + name).c_str());
    }
}

// As the platform treats a hive it cannot write: the mode bits decide, for root too.
bool writable(const std::string& target, const struct stat& status) {
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && access(target.c_str(), W_OK) == 0;
}

void flushFolder(const std::string& target) {
    const std::string folder = folderOf(target);
    const UniqueFile descriptor(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor) fsync(descriptor.get());
}

// The new version in the temporary file, flushed and closed; on a failure the file is removed.
bool writeTemporary(const std::string& temporary, const std::string& bytes, const struct stat* existing,
                    std::string& reason) {
    UniqueFile out(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out) return failedWith(reason, errno);
    bool written = (!existing || fchmod(out.get(), existing->st_mode & 07777) == 0) && writeAll(out.get(), bytes) &&
                   fsync(out.get()) == 0;
    int error = errno;
    if (close(out.detach()) != 0 && written) written = false, error = errno;
    if (written) return true;
    unlink(temporary.c_str());
    return failedWith(reason, error);
}

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const noexcept {
    return known && other.known && exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modified == other.modified && changed == other.changed;
}

FileStamp stampOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) return stampOf(status);
    return errno == ENOENT ? noFile() : FileStamp{};
}

bool linkTarget(const std::string& path, std::string& target, std::string& reason) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        std::string link(PATH_MAX, '\0');
        const ssize_t got = readlink(target.c_str(), link.data(), link.size());
        if (got <= 0) return failedWith(reason, got < 0 ? errno : ENOENT);
        link.resize(static_cast<std::size_t>(got));
        target = link[0] == '/' ? link : folderOf(target) + link;
    }
    return failedWith(reason, ELOOP);
}

bool readWholeFile(const std::string& path, std::string& bytes, FileStamp& stamp, std::string& reason) {
    // Without waiting: a FIFO or a device is refused below, never read.
    const UniqueFile file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        if (errno != ENOENT) return failedWith(reason, errno);
        bytes.clear();
        stamp = noFile();
        return true;
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0) return failedWith(reason, errno);
    if (S_ISDIR(status.st_mode)) return failed(reason, "it is a folder");
    if (!S_ISREG(status.st_mode)) return failed(reason, "it is not a regular file");
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failedWith(reason, errno);
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    stamp = stampOf(status);
    return true;
}

bool FileLock::acquire(const std::string& target, std::string& reason) {
    const std::string lockFile = lockFileOf(target);
    lock_.reset(open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!lock_ && errno == EACCES) {
        lock_.reset(open(lockFile.c_str(), O_RDONLY | O_CLOEXEC));  // another's lock file
        if (!lock_ && errno == ENOENT) errno = EACCES;              // none, and none can be made: the folder's
    }
    if (!lock_) return failedWith(reason, errno);
    while (flock(lock_.get(), LOCK_EX) != 0)
        if (errno != EINTR) return lock_.reset(), failedWith(reason, errno);
    return true;
}

bool replaceFile(const std::string& target, const std::string& bytes, std::string& reason) {
    removeStaleTemporaries(target);
    struct stat existing {};
    const bool exists = stat(target.c_str(), &existing) == 0;
    if (exists && !writable(target, existing)) return failedWith(reason, EACCES);
    const std::string temporary = temporaryOf(target, getpid());
    if (!writeTemporary(temporary, bytes, exists ? &existing : nullptr, reason)) return false;
    if (exitBeforeRename.load()) _exit(test_hooks::exitedBeforeRenameStatus);
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        return failedWith(reason, error);
    }
    flushFolder(target);
    return true;
}

}  // namespace standin

namespace test_hooks {
void exitBeforeRegistryRename(bool exit) { standin::exitBeforeRename.store(exit); }
}  // namespace test_hooks

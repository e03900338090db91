// A file that several processes read and replace whole: a writer holds an exclusive lock on
// FILE.lock beside it, writes the new version to a temporary file in the same folder, flushes it
// and renames it over the file, so that a reader always finds one whole version, old or new.
// Nothing here knows what the file holds. Each call that can fail gives the reason in `reason`.
#pragma once

#include <string>

#include "internal.h"

namespace standin {

// What identifies one version of the file: a rename gives a new one.
struct FileStamp {
    bool known = false;   // false: compares unequal to every stamp
    bool exists = false;  // whether the file existed
    unsigned long long device = 0, inode = 0, size = 0;
    long long modified = 0, changed = 0;  // ns since the epoch
    bool operator==(const FileStamp& other) const noexcept;
};
FileStamp stampOf(const std::string& path);

// The file a path names: the end of its chain of symbolic links, or the path itself.
bool linkTarget(const std::string& path, std::string& target, std::string& reason);

// The whole of a regular file and the version read. A file that does not exist reads as empty
// (stamp.exists false); a FIFO, a device or a folder is refused without being opened for a wait.
bool readWholeFile(const std::string& path, std::string& bytes, FileStamp& stamp, std::string& reason);

// The exclusive lock on `target`.lock, held until this is destroyed (the system lets it go when
// the process ends, however it ends). Waits while another process holds it.
class FileLock {
public:
    bool acquire(const std::string& target, std::string& reason);
    static std::string lockFileOf(const std::string& target) { return target + ".lock"; }

private:
    UniqueFile lock_;  // closing it releases the lock
};

// Writes bytes as target's new version, under its lock: to target.tmp.PID, flushed, renamed over
// the target, and the folder flushed. A target without write permission is left alone (its mode
// bits decide, for root too); one that exists keeps its mode. Temporary files of writers that
// died before their rename are removed first; a write that fails removes its own.
bool replaceFile(const std::string& target, const std::string& bytes, std::string& reason);

}  // namespace standin

// The parsed profiles kept between calls: a few files, each as it was when last read, guarded for
// callers on several threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/win.h"
#include "profile_file.h"
#include "profile_text.h"

namespace profile::detail {

// A critical section, initialised for as long as its owner lives.
class CriticalSection {
public:
    CriticalSection() noexcept { InitializeCriticalSection(&section_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection() { DeleteCriticalSection(&section_); }

    class Guard {
    public:
        explicit Guard(CriticalSection& owner) noexcept : owner_(owner) { EnterCriticalSection(&owner_.section_); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { LeaveCriticalSection(&owner_.section_); }

    private:
        CriticalSection& owner_;
    };

private:
    CRITICAL_SECTION section_;
};

class ProfileCache {
public:
    // How many parsed files are kept; the least recently used goes first. One load reads one file,
    // so a few are plenty, and memory stays bounded whatever the callers read.
    static constexpr std::size_t kFiles = 4;

    ProfileCache() { entries_.reserve(kFiles); }

    // The file at path as it is now, parsed: the kept one while the file is unchanged, else read
    // afresh. Null when no file is there or it cannot be read. The result stays valid for as long
    // as the caller holds it, even if another thread reads the file anew meanwhile.
    std::shared_ptr<const ParsedProfile> current(const std::string& path);

private:
    struct Entry {
        FileStamp stamp;
        std::shared_ptr<const ParsedProfile> profile;
    };

    std::shared_ptr<const ParsedProfile> kept(const FileStamp& stamp);
    void keep(FileStamp stamp, std::shared_ptr<const ParsedProfile> profile);

    CriticalSection lock_;
    std::vector<Entry> entries_;  // the most recently used first
};

}  // namespace profile::detail

/*
 * Serves parsed profiles from a short list ordered by latest use, reparsing a file only when its
 * stamp matches no entry. Both helpers change the list without locking, so they must run under the
 * lock that the lookup takes.
 */
#include "profile_cache.h"

#include <algorithm>
#include <utility>

namespace profile::detail {

std::shared_ptr<const ParsedProfile> ProfileCache::current(const std::string& path) {
    const std::optional<FileStamp> stamp = stampFile(path);
    if (!stamp) return nullptr;
    // Held through reading and parsing, so a second thread with the same stamp waits and then
    // finds the profile just kept.
    const CriticalSection::Guard guard(lock_);
    if (auto profile = kept(*stamp)) return profile;
    // Stamped before it is read: a change while reading shows at the next call.
    std::optional<std::string> bytes = readFile(path);
    if (!bytes) return nullptr;
    auto profile = std::make_shared<const ParsedProfile>(std::move(*bytes));
    keep(*stamp, profile);
    return profile;
}

std::shared_ptr<const ParsedProfile> ProfileCache::kept(const FileStamp& stamp) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& entry) { return sameState(entry.stamp, stamp); });
    if (found == entries_.end()) return nullptr;
    // Moves the hit to the front and keeps the others in order: A B C with C found becomes C A B.
    std::rotate(entries_.begin(), found, found + 1);
    return entries_.front().profile;
}

void ProfileCache::keep(FileStamp stamp, std::shared_ptr<const ParsedProfile> profile) {
    // a changed file replaces what was kept of it
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& entry) { return sameFile(entry.stamp, stamp); }),
                   entries_.end());
    // Checked after the erase, so a changed file takes its own old place and pushes out no other.
    if (entries_.size() == kFiles) entries_.pop_back();
    entries_.insert(entries_.begin(), Entry{std::move(stamp), std::move(profile)});
}

}  // namespace profile::detail

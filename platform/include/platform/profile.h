// The profile (INI) reader of our own, under the platform's names and with the platform's rules,
// built for every target. The platform's reader searches the file anew on every call, so reading
// N keys of one file costs O(N^2); here a playlist's reader makes one reading of the file, a
// profile::Section, and asks it key by key:
//
//     const profile::Section playlist(fileName, "playlist");
//     const UINT count = playlist.GetPrivateProfileIntA("playlist", "NumberOfEntries", 0, fileName);
//
// A reading belongs to its caller alone: nothing is kept between readings, and nothing of the
// file outlives it.
#pragma once

#include <memory>
#include <string>

#include "platform/win.h"

namespace profile {

namespace detail {
class Reading;
class PlaylistIndex;
struct ValuePlace;
}  // namespace detail

// One reading of one section of one profile file, for a playlist: the file opened once, and one
// pass over its first section of that name that records where the values of "NumberOfEntries"
// and of the keys "File<n>" lie (12 bytes a key), not the text. A value is read from the open
// file when it is asked for, so that the reader's keys asked in the file's order read the file
// once, in order. Only what the file held when the reading was made is read. A file that cannot be
// found or read (a folder, a device, a pipe) or that has no such section reads as a section
// without keys. Used by one thread at a time.
class Section {
public:
    // Raises E_OUTOFMEMORY (a ComError) when the reading cannot get the memory it needs.
    Section(LPCSTR fileName, LPCSTR sectionName);
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    ~Section();

    // The platform's calls with the platform's names and arguments, which are what the PLS reader
    // calls: for this reading's section and file the reader's keys are answered from the index,
    // and any other key by a pass over the file opened; another section or file is read afresh,
    // as the platform would read it. A failure answers as a missing key.
    UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) const noexcept;
    DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD capacity,
                                   LPCSTR fileName) const noexcept;

    // The smallest n greater than `after` for which the section holds a key "File<n>", n as "%d"
    // writes it (no sign, no leading zero), whose value is not empty, names compared as every call
    // compares them; 0 when there is none.
    UINT nextFileIndex(UINT after) const noexcept;

private:
    bool isFor(LPCSTR section, LPCSTR fileName) const noexcept;
    bool find(LPCSTR key, detail::ValuePlace& value) const;

    std::string fileName_;
    std::string section_;  // as names compare
    std::unique_ptr<detail::Reading> reading_;
    std::unique_ptr<detail::PlaylistIndex> index_;
};

}  // namespace profile

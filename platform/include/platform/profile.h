// The profile (INI) reader of our own, under the platform's names and with the platform's rules,
// built for every target. The platform's reader searches the file anew on every call, so reading
// N keys of one file costs O(N^2); here a caller reads the section it needs once, as a
// profile::Section, and asks it key by key:
//
//     const profile::Section playlist(fileName, "playlist");
//     const UINT count = playlist.GetPrivateProfileIntA("playlist", "NumberOfEntries", 0, fileName);
//
// A reading belongs to its caller alone: nothing is kept between readings, so each sees the file
// as it is when it is made, and nothing of the file outlives it.
#pragma once

#include <memory>
#include <string>

#include "platform/win.h"

namespace profile {

// The integer value of key in section of fileName, read as the platform reads it (leading
// digits after an optional sign and a 0x, 0o or 0b prefix, modulo 2^32), or defaultValue when
// the file, the section, the key or a value is missing. Answered from a reading made for the call.
UINT WINAPI GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);

// Copies the value of key in section of fileName, or else defaultValue (trailing spaces and one
// pair of enclosing quotes removed; null reads as empty), into buffer, cut to capacity - 1 bytes
// and always ended with a NUL. Returns the number of bytes copied, not counting the NUL. A null
// section or key (the platform's enumeration) gives an empty buffer and 0. Answered from a
// reading made for the call.
DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD capacity,
                                      LPCSTR fileName);

namespace detail {
class SectionKeys;
}

// One reading of one section of one profile file: the keys of the first section of that name,
// read once when it is made, and only those. A file that cannot be found or read (a folder, a
// device, a pipe) or that has no such section reads as a section without keys.
class Section {
public:
    Section(LPCSTR fileName, LPCSTR sectionName) noexcept;
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    ~Section();
    // a call of the platform's kind is a reading made for that call
    friend UINT WINAPI GetPrivateProfileIntA(LPCSTR, LPCSTR, INT, LPCSTR);
    friend DWORD WINAPI GetPrivateProfileStringA(LPCSTR, LPCSTR, LPCSTR, LPSTR, DWORD, LPCSTR);

    // The platform's calls with the platform's arguments. For this reading's section and file
    // they answer from the reading; for any other they read that file afresh.
    UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) const noexcept;
    DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD capacity,
                                   LPCSTR fileName) const noexcept;

    // The smallest n in after + 1 .. 2^31 - 1 for which the section holds a key named prefix
    // followed by n as "%d" writes it (no sign, no leading zero), names compared as every call
    // compares them, whatever its value; 0 when it holds none. A walk from one such key to the
    // next costs O(log n) a step.
    UINT nextNumberedKey(LPCSTR prefix, UINT after) const noexcept;

private:
    bool isFor(LPCSTR section, LPCSTR fileName) const noexcept;
    bool find(LPCSTR key, const char*& value, std::size_t& size) const noexcept;
    UINT readInt(LPCSTR key, INT defaultValue) const noexcept;
    DWORD readString(LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD capacity) const noexcept;

    std::string fileName_;
    std::string section_;                        // as names compare
    std::unique_ptr<detail::SectionKeys> keys_;  // null when nothing could be read or held
};

}  // namespace profile

// The profile (INI) reader of our own, under the platform's names and with the platform's rules,
// built for every target. The platform's reader searches the file anew on every call; this one
// keeps the parsed file, so reading N keys of one file costs O(N) in all.
//
// A caller that wants these instead of the platform's writes
//     using profile::GetPrivateProfileIntA;
//     using profile::GetPrivateProfileStringA;
// and keeps its unqualified calls.
#pragma once

#include "platform/win.h"

namespace profile {

// The integer value of key in section of fileName, read as the platform reads it (leading
// digits after an optional sign and a 0x, 0o or 0b prefix, modulo 2^32), or defaultValue when
// the file, the section, the key or a value is missing.
UINT WINAPI GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);

// Copies the value of key in section of fileName, or else defaultValue (trailing spaces and one
// pair of enclosing quotes removed; null reads as empty), into buffer, cut to capacity - 1 bytes
// and always ended with a NUL. Returns the number of bytes copied, not counting the NUL. A null
// section or key (the platform's enumeration) gives an empty buffer and 0.
DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                                      DWORD capacity, LPCSTR fileName);

}  // namespace profile

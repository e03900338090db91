// The platform's two profile calls as free functions, each answered from a reading made for the
// call: what the tests and the fuzzing harnesses compare with kernel32's reader, call by call.
// The readers use a profile::Section (platform/profile.h).
#pragma once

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

}  // namespace profile

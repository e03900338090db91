// What a test expects that differs between the targets: the type libraries' system kind, and the
// key their registration is written under (TypeLib\{LIBID}\1.0\0\<key>). The 64-bit DLLs carry
// SYS_WIN64 libraries; the 32-bit DLLs and the stand-in's servers SYS_WIN32 ones.
#pragma once

#include "platform/win.h"

namespace target {

#ifdef _WIN64
inline constexpr SYSKIND kTypeLibrarySystem = SYS_WIN64;
inline constexpr char kTypeLibrarySystemKey[] = "win64";
#else
inline constexpr SYSKIND kTypeLibrarySystem = SYS_WIN32;
inline constexpr char kTypeLibrarySystemKey[] = "win32";
#endif

}  // namespace target

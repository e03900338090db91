// The file-name extensions TALVIK's class reads: DllRegisterServer writes them as the host's
// "Extensions" value (REG_SZ), from which the host chooses the class for a file.
#pragma once

#include "platform/win.h"

// Each extension with its dot, separated by ';', none at the end.
inline constexpr char kTalvikExtensions[] = ".m3u;.xpl";
// The value's size in the registry: the list and its terminating NUL.
inline constexpr DWORD kTalvikExtensionsBytes = sizeof kTalvikExtensions;

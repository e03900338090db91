// The walk behind FindResource over a .res file held in memory, for the stand-in's tests, which
// feed it files of their own; nothing of the system calls it.
#pragma once

#include <cstddef>

#include "platform/win.h"

namespace standin {

// The entry of type and name (MAKEINTRESOURCE, "#123" or a name) in the .res file of size bytes
// at file, as FindResourceW answers it; null with the last error set when there is none. Reads
// nothing outside [file, file + size), whatever the bytes say.
STANDIN_API HRSRC findResourceInFile(const BYTE* file, std::size_t size, LPCWSTR name, LPCWSTR type);

}  // namespace standin

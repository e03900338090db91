// Narrow text (the system ANSI code page) to COM strings. Failures raise: E_OUTOFMEMORY, or the
// conversion's last error.
#pragma once

#include "storage/unique.h"

// The text up to its first NUL as a COM string; empty text gives a string of length zero.
UniqueBstr bstrFromNarrow(const char* text);

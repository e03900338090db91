// What the stand-in tells a tool about its own settings, which have no counterpart on Windows:
// the registry's file (STANDIN_REGISTRY) and the ANSI code page (STANDIN_ACP). The readers never
// call these; the command-line tools do, to report a setting that does not work.
#pragma once

#include "platform/native/types.h"

extern "C" {
// The first failure to read or write the registry's file since the registry was loaded, as one
// line naming the file and the reason; "" when there was none. Loads the registry now when no
// registry call has yet. A file that cannot be read is left alone: the registry is then held in
// memory only. The text stays valid until the next registry call.
STANDIN_API const char* StandinRegistryFileError();

// "" when STANDIN_ACP is unset or names a code page the stand-in takes; otherwise one line naming
// the variable, the value it has and the values it takes (the code page is then 65001).
STANDIN_API const char* StandinCodePageSettingError();
}

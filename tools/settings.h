// The platform settings a tool checks before it does anything. Natively these are the stand-in's:
// the registry's file is STANDIN_REGISTRY, or else a file of the user's own,
// $XDG_STATE_HOME/playlist-readers/registry.reg (~/.local/state when the variable is unset), so
// that a registration outlives the process that made it; and STANDIN_ACP must name a code page the
// stand-in takes. On Windows the registry and code page are the system's, and there is nothing to check.
#pragma once

#include <string>

namespace tool {

struct Settings {
    std::string registryFile;  // the file the registry lives in; empty on Windows
    std::string error;         // one line saying what is wrong; empty when the tool can go on
};

// What a tool does with the registry: a tool that only reads makes no folder for the file (a
// file that is not there is an empty registry), one that registers makes the missing folders.
enum class RegistryUse { Read, Register };

// Chooses the registry's file and loads it. Call before any registry call.
Settings prepareSettings(RegistryUse use);

// The first failure to read or write the registry's file so far; empty when there was none.
std::string registryFileError();

}  // namespace tool

// The file-name extensions talmora's class reads: DllRegisterServer writes them as the host's
// "Extensions" value (REG_SZ), from which the host chooses the class for a file.
#pragma once

#include "frame/extension_entry.h"

// Each extension with its dot, separated by ';', none at the end; a list of another form fails to
// compile.
inline constexpr char kTalmoraExtensions[] = ".pls";
static_assert(frame::isExtensionList(kTalmoraExtensions),
              "kTalmoraExtensions: each extension begins with its dot, separated by ';', none blank");

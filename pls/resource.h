// talmora's resource numbers, shared by talmora.rc and the code that names them. Plain macros: the
// resource compiler reads this file too.
#pragma once

#define TALMORA_REGISTRY_SCRIPT 101  // REGISTRY: the registry script talmora.rgs
#define TALMORA_MODULE_NAME 100      // string table: the module name

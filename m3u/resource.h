// TALVIK's resource numbers, shared by talvik.rc and the code that names them. Plain macros: the
// resource compiler reads this file too.
#pragma once

#define TALVIK_REGISTRY_SCRIPT 102  // REGISTRY: the registry script TALVIK.rgs
#define TALVIK_MODULE_NAME 100      // string table: the module name

// Registration: DllRegisterServer writes the extension entry that tells the host which file-name
// extensions the class reads, then the standard registration (the registry script and the type
// library); DllUnregisterServer undoes the standard registration, keys that others added below the
// class and its ProgIDs included, and leaves the extension entry.
#pragma once

#include "platform/win.h"
#include "storage/shared_string.h"

namespace frame {

// What a deliverable registers. Defined by the deliverable's module file.
struct ServerRegistration {
    const CLSID* clsid;     // the class named by the extension entry's key
    const OLECHAR* progId;  // the class's ProgIDs, as its registry script writes them
    const OLECHAR* versionIndependentProgId;
    const char* extensions;   // each extension with its dot, separated by ';', none at the end
    WORD registryScript;      // the identifier of the REGISTRY resource with the class's script
    const GUID* typeLibrary;  // the identifier of the library in the TYPELIB resource 1
    WORD typeLibraryMajor;    // and its version
    WORD typeLibraryMinor;
};
extern const ServerRegistration serverRegistration;

// Writes HKEY_LOCAL_MACHINE\<host's TagInfoObjects key>\{clsid}, value "Extensions" (REG_SZ):
// the extension list in the ANSI code page. S_OK when the value is written, E_FAIL otherwise.
// Gives up the holder on every path.
HRESULT registerExtensions(CLSID clsid, SharedString extensions) noexcept;

}  // namespace frame

STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();

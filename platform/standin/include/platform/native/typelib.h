// Type-library registration, as far as the system uses it. The stand-in's server registration
// service writes a library's entries below HKEY_CLASSES_ROOT\TypeLib from the module's TYPELIB
// resource; QueryPathOfRegTypeLib finds them and UnRegisterTypeLib removes them.
#pragma once

#include "platform/native/types.h"

enum SYSKIND {
    SYS_WIN16 = 0,
    SYS_WIN32 = 1,
    SYS_MAC = 2,
    SYS_WIN64 = 3,
};

extern "C" {
// The file registered for version major.minor of the library libId, locale lcid (failing that,
// the neutral locale 0), 32-bit Windows: the default value of the key
// HKEY_CLASSES_ROOT\TypeLib\{libId}\major.minor\lcid\win32. TYPE_E_LIBNOTREGISTERED when none is.
STANDIN_API HRESULT WINAPI QueryPathOfRegTypeLib(REFGUID libId, WORD major, WORD minor, LCID lcid, BSTR* path);

// Removes the registration of version major.minor of the library libId for the locale and the
// target system: the key ...\major.minor\lcid\<system>, the lcid key once it is empty, then the
// version's FLAGS and HELPDIR and the version key once no other locale is registered there, and
// the library's key once it is empty. E_INVALIDARG when that registration is not there, as the
// platform answers under Wine.
STANDIN_API HRESULT WINAPI UnRegisterTypeLib(REFGUID libId, WORD major, WORD minor, LCID lcid, SYSKIND system);
}

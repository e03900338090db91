// The one place through which the system reaches Win32 and COM names. On Windows these are the
// toolchain's own headers; elsewhere they are the declarations of the project's stand-in.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <unknwn.h>
#else
#include "platform/native/types.h"
#include "platform/native/kernel.h"
#include "platform/native/oleauto.h"
#include "platform/native/com.h"
#include "platform/native/registry.h"
#endif

// The one place through which the system reaches Win32 and COM names. On Windows these are the
// toolchain's own headers; elsewhere they are the declarations of the project's stand-in.
#pragma once

#ifdef _WIN32
// std::min and std::max stay usable: windows.h defines no min/max macros.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <oleauto.h>
#include <olectl.h>  // SELFREG_E_CLASS, SELFREG_E_TYPELIB
#include <unknwn.h>
#include <windows.h>
#else
#include "platform/native/com.h"
#include "platform/native/kernel.h"
#include "platform/native/oleauto.h"
#include "platform/native/registry.h"
#include "platform/native/typelib.h"
#include "platform/native/types.h"
#endif

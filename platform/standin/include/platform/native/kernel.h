// kernel32's subset: last error, code pages, string lengths, heap, synchronisation, libraries
// and resources, as the stand-in provides them.
#pragma once

#include "platform/native/types.h"

extern "C" {

// Last error (per thread, as on Windows).
STANDIN_API DWORD WINAPI GetLastError();
STANDIN_API void WINAPI SetLastError(DWORD code);

// Code pages. The ANSI code page is one setting read when the stand-in loads
// (environment variable STANDIN_ACP: 65001, the default, 1252 or 932).
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define MAX_DEFAULTCHAR 2
#define MAX_LEADBYTES 12
struct CPINFO {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];
};
using LPCPINFO = CPINFO*;

STANDIN_API UINT WINAPI GetACP();
STANDIN_API BOOL WINAPI GetCPInfo(UINT codePage, LPCPINFO info);
STANDIN_API BOOL WINAPI IsDBCSLeadByteEx(UINT codePage, BYTE testChar);
STANDIN_API int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                                           LPWSTR wide, int wideCount);
STANDIN_API int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                                           int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar);
STANDIN_API int WINAPI lstrlenA(LPCSTR s);
STANDIN_API int WINAPI lstrlenW(LPCWSTR s);

// Heap.
#define HEAP_ZERO_MEMORY 0x00000008
STANDIN_API HANDLE WINAPI GetProcessHeap();
STANDIN_API LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
STANDIN_API BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID block);

// Synchronisation. A critical section may be entered again by the thread that holds it.
struct CRITICAL_SECTION {
    alignas(16) unsigned char opaque[64];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
STANDIN_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs);
STANDIN_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs);
STANDIN_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs);
STANDIN_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs);
STANDIN_API LONG WINAPI InterlockedIncrement(LONG volatile* value);
STANDIN_API LONG WINAPI InterlockedDecrement(LONG volatile* value);

// Libraries. A library loaded through LoadLibrary that exports DllMain receives process attach
// and detach; instance handles name loaded libraries.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
#define MAX_PATH 260
using FARPROC = void (*)();
STANDIN_API HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
STANDIN_API BOOL WINAPI FreeLibrary(HMODULE module);
STANDIN_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
STANDIN_API BOOL WINAPI DisableThreadLibraryCalls(HMODULE module);
STANDIN_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
STANDIN_API DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

// Resources of a loaded library.
STANDIN_API HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
STANDIN_API HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
STANDIN_API HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
STANDIN_API LPVOID WINAPI LockResource(HGLOBAL data);
STANDIN_API DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);

}  // extern "C"

// advapi32's registry subset. HKEY_CLASSES_ROOT reads HKCU\Software\Classes before
// HKLM\SOFTWARE\Classes, as on Windows, and writes to HKLM\SOFTWARE\Classes. The registry is held
// in memory and, when the environment variable STANDIN_REGISTRY names a file, loaded from and saved
// to that file in the text format of a .reg export, under a lock that writers of other processes
// share. Volatile keys (REG_OPTION_VOLATILE) stay in the process's memory.
#pragma once

#include "platform/native/types.h"

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
#define MAXIMUM_ALLOWED 0x02000000
#define GENERIC_ALL 0x10000000
#define GENERIC_EXECUTE 0x20000000
#define GENERIC_WRITE 0x40000000
#define GENERIC_READ 0x80000000

extern "C" {
STANDIN_API LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                                           REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                                           LPDWORD disposition);
STANDIN_API LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options,
                                           REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                                           LPDWORD disposition);
STANDIN_API LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
STANDIN_API LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
STANDIN_API LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                          DWORD bytes);
STANDIN_API LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                          DWORD bytes);
STANDIN_API LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                            LPDWORD bytes);
STANDIN_API LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                            LPDWORD bytes);
STANDIN_API LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName);
STANDIN_API LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName);
STANDIN_API LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey);
STANDIN_API LSTATUS WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey);
STANDIN_API LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                                         LPSTR className, LPDWORD classLength, PFILETIME lastWrite);
STANDIN_API LSTATUS WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                                         LPWSTR className, LPDWORD classLength, PFILETIME lastWrite);
STANDIN_API LSTATUS WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                                         LPDWORD type, LPBYTE data, LPDWORD bytes);
STANDIN_API LSTATUS WINAPI RegCloseKey(HKEY key);
}

// The COM runtime's subset: IUnknown, IClassFactory, class objects and in-process servers.
#pragma once

#include "platform/native/types.h"

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;  // objects are destroyed by Release, never through the interface
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};
using LPCLASSFACTORY = IClassFactory*;

extern "C" {
STANDIN_API extern const IID IID_IUnknown;
STANDIN_API extern const IID IID_IClassFactory;
STANDIN_API extern const GUID GUID_NULL;
}
#define CLSID_NULL GUID_NULL
#define IID_NULL GUID_NULL

enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
    CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
};
enum REGCLS : DWORD {
    REGCLS_SINGLEUSE = 0,
    REGCLS_MULTIPLEUSE = 1,
    REGCLS_MULTI_SEPARATE = 2,
};
enum COINIT : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
};

extern "C" {
STANDIN_API HRESULT WINAPI CoInitialize(LPVOID reserved);
STANDIN_API HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD flags);
STANDIN_API void WINAPI CoUninitialize();
STANDIN_API LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes);
STANDIN_API void WINAPI CoTaskMemFree(LPVOID block);
STANDIN_API HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
STANDIN_API HRESULT WINAPI CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);
STANDIN_API HRESULT WINAPI StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
STANDIN_API int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity);
STANDIN_API HRESULT WINAPI CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD flags,
                                                 LPDWORD cookie);
STANDIN_API HRESULT WINAPI CoRevokeClassObject(DWORD cookie);
STANDIN_API HRESULT WINAPI CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID riid,
                                            LPVOID* object);
STANDIN_API HRESULT WINAPI CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                                            LPVOID* object);
STANDIN_API void WINAPI CoFreeUnusedLibraries();
}

// OLE Automation's subset: COM strings (BSTR) and VARIANT.
#pragma once

#include "platform/native/types.h"

struct IUnknown;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_UI4 = 19,
    VT_INT = 22,
    VT_UINT = 23,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_USERDEFINED = 29,
    VT_BYREF = 0x4000,
};

// The tagged value, laid out as on Windows: a 16-bit type, three reserved words, then the value.
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        INT intVal;
        UINT uintVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        PVOID byref;
        struct {
            PVOID pvRecord;
            PVOID pRecInfo;
        } record;
    };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

extern "C" {
STANDIN_API BSTR WINAPI SysAllocString(LPCOLESTR s);
STANDIN_API BSTR WINAPI SysAllocStringLen(const OLECHAR* s, UINT length);
STANDIN_API BSTR WINAPI SysAllocStringByteLen(LPCSTR s, UINT bytes);
STANDIN_API void WINAPI SysFreeString(BSTR s);
STANDIN_API UINT WINAPI SysStringLen(BSTR s);
STANDIN_API UINT WINAPI SysStringByteLen(BSTR s);
STANDIN_API void WINAPI VariantInit(VARIANTARG* v);
STANDIN_API HRESULT WINAPI VariantClear(VARIANTARG* v);
STANDIN_API HRESULT WINAPI VariantCopy(VARIANTARG* destination, const VARIANTARG* source);
}

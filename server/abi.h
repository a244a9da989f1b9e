/* The binary interface of the automation server: our own C definitions of the automation calling
 * convention, with the 64-bit layouts of the standard (GUID 16 bytes, VARIANT 24, DISPPARAMS 24,
 * EXCEPINFO 64). Usable from C (C11, for the anonymous union of VARIANT) and from C++.
 *
 * Interfaces are structs whose first member points at a table of function pointers; every function takes
 * the interface pointer first. On x86-64 Linux the calling convention is the platform's default C one.
 *
 * Strings (BSTR) are UTF-16: the pointer points at the first character, a 4-byte byte-length precedes
 * it, and a 16-bit NUL follows the last character. Allocate and free them with the library's exported
 * Tarnwick_SysAllocString / Tarnwick_SysFreeString, since the callee may free what a caller passed by
 * reference and the caller frees what the callee returns.
 *
 * Arguments in DISPPARAMS run last-first: rgvarg[0] is the last argument of the call. */
#ifndef TARNWICK_SERVER_ABI_H
#define TARNWICK_SERVER_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef int32_t LONG;
typedef int64_t LONGLONG;
typedef uint32_t UINT;
typedef int32_t BOOL;
typedef uint32_t LCID;
typedef int32_t DISPID;
typedef uint16_t VARTYPE;
typedef int16_t SHORT;
typedef uint8_t BYTE;
typedef float FLOAT;
typedef double DOUBLE;
typedef double DATE;
typedef int16_t VARIANT_BOOL;
typedef uint16_t OLECHAR;
typedef OLECHAR* BSTR;
typedef OLECHAR* LPOLESTR;

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const IID* REFIID;
typedef const CLSID* REFCLSID;

/* Result codes. */
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001u)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111u)
#define SELFREG_E_CLASS ((HRESULT)0x80040201u)
#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001u)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003u)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004u)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005u)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006u)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007u)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009u)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000Au)
#define DISP_E_BADINDEX ((HRESULT)0x8002000Bu)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000Eu)
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
#define FAILED(hr) ((HRESULT)(hr) < 0)

/* Variant type codes. */
enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_I8 = 20,
  VT_BYREF = 0x4000
};

/* Invoke flags and special dispatch identifiers. */
#define DISPATCH_METHOD 1
#define DISPATCH_PROPERTYGET 2
#define DISPATCH_PROPERTYPUT 4
#define DISPATCH_PROPERTYPUTREF 8
#define DISPID_UNKNOWN ((DISPID)-1)
#define DISPID_VALUE ((DISPID)0)
#define DISPID_PROPERTYPUT ((DISPID)-3)

struct IUnknown;
struct IDispatch;
struct ITypeInfo; /* never implemented here: GetTypeInfoCount answers 0 */

typedef struct BRECORD {
  void* pvRecord;
  void* pRecInfo;
} BRECORD;

typedef struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    BSTR bstrVal;
    struct IUnknown* punkVal;
    struct IDispatch* pdispVal;
    SHORT* piVal;
    LONG* plVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    DATE* pdate;
    BSTR* pbstrVal;
    struct IUnknown** ppunkVal;
    struct IDispatch** ppdispVal;
    struct VARIANT* pvarVal;
    void* byref;
    BRECORD brecVal;
  };
} VARIANT;
typedef VARIANT VARIANTARG;

typedef struct DISPPARAMS {
  VARIANTARG* rgvarg;        /* arguments, last-first */
  DISPID* rgdispidNamedArgs; /* dispatch identifiers of the named arguments */
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

typedef struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(struct EXCEPINFO*);
  SCODE scode;
} EXCEPINFO;

/* The unknown interface. */
typedef struct IUnknownVtbl {
  HRESULT (*QueryInterface)(struct IUnknown* This, REFIID riid, void** ppvObject);
  ULONG (*AddRef)(struct IUnknown* This);
  ULONG (*Release)(struct IUnknown* This);
} IUnknownVtbl;
typedef struct IUnknown {
  const IUnknownVtbl* lpVtbl;
} IUnknown;

/* The class factory. */
struct IClassFactory;
typedef struct IClassFactoryVtbl {
  HRESULT (*QueryInterface)(struct IClassFactory* This, REFIID riid, void** ppvObject);
  ULONG (*AddRef)(struct IClassFactory* This);
  ULONG (*Release)(struct IClassFactory* This);
  HRESULT (*CreateInstance)(struct IClassFactory* This, IUnknown* pUnkOuter, REFIID riid, void** ppvObject);
  HRESULT (*LockServer)(struct IClassFactory* This, BOOL fLock);
} IClassFactoryVtbl;
typedef struct IClassFactory {
  const IClassFactoryVtbl* lpVtbl;
} IClassFactory;

/* The dispatch interface. */
typedef struct IDispatchVtbl {
  HRESULT (*QueryInterface)(struct IDispatch* This, REFIID riid, void** ppvObject);
  ULONG (*AddRef)(struct IDispatch* This);
  ULONG (*Release)(struct IDispatch* This);
  HRESULT (*GetTypeInfoCount)(struct IDispatch* This, UINT* pctinfo);
  HRESULT (*GetTypeInfo)(struct IDispatch* This, UINT iTInfo, LCID lcid, struct ITypeInfo** ppTInfo);
  HRESULT(*GetIDsOfNames)
  (struct IDispatch* This, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId);
  HRESULT(*Invoke)
  (struct IDispatch* This, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr);
} IDispatchVtbl;
typedef struct IDispatch {
  const IDispatchVtbl* lpVtbl;
} IDispatch;

/* The entry points of the library (C linkage). */
typedef HRESULT (*PFN_DllGetClassObject)(REFCLSID rclsid, REFIID riid, void** ppv);
typedef HRESULT (*PFN_DllCanUnloadNow)(void);
typedef HRESULT (*PFN_DllRegisterServer)(void);
typedef HRESULT (*PFN_DllUnregisterServer)(void);

/* The string and variant helpers the library exports (C linkage), for clients to resolve with dlsym. */
typedef BSTR (*PFN_SysAllocString)(const OLECHAR* text);
typedef BSTR (*PFN_SysAllocStringLen)(const OLECHAR* text, UINT length);
typedef void (*PFN_SysFreeString)(BSTR text);
typedef UINT (*PFN_SysStringLen)(BSTR text);
typedef void (*PFN_VariantInit)(VARIANT* v);
typedef HRESULT (*PFN_VariantClear)(VARIANT* v);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
static_assert(sizeof(GUID) == 16, "GUID layout");
static_assert(sizeof(VARIANT) == 24, "VARIANT layout");
static_assert(offsetof(VARIANT, lVal) == 8, "VARIANT value offset");
static_assert(sizeof(DISPPARAMS) == 24, "DISPPARAMS layout");
static_assert(sizeof(EXCEPINFO) == 64, "EXCEPINFO layout");
static_assert(offsetof(EXCEPINFO, scode) == 56, "EXCEPINFO scode offset");
#else
_Static_assert(sizeof(GUID) == 16, "GUID layout");
_Static_assert(sizeof(VARIANT) == 24, "VARIANT layout");
_Static_assert(sizeof(DISPPARAMS) == 24, "DISPPARAMS layout");
_Static_assert(sizeof(EXCEPINFO) == 64, "EXCEPINFO layout");
#endif

#endif /* TARNWICK_SERVER_ABI_H */

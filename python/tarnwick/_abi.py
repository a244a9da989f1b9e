"""The binary interface of the automation server (server/abi.h) for cffi, and the two libraries:
the C client library, which resolves program identifiers through the registry file and loads the
registered server, and each server loaded, for its string and variant helpers."""

import os

import cffi

ffi = cffi.FFI()
ffi.cdef(
    """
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
typedef int16_t VARIANT_BOOL;
typedef uint16_t OLECHAR;
typedef OLECHAR* BSTR;

typedef struct GUID { uint32_t Data1; uint16_t Data2; uint16_t Data3; uint8_t Data4[8]; } GUID;

struct IUnknown;
struct IDispatch;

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
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    double date;
    BSTR bstrVal;
    struct IUnknown* punkVal;
    struct IDispatch* pdispVal;
    SHORT* piVal;
    LONG* plVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    struct IDispatch** ppdispVal;
    struct VARIANT* pvarVal;
    void* byref;
    struct { void* pvRecord; void* pRecInfo; } brecVal;
  };
} VARIANT;

typedef struct DISPPARAMS {
  VARIANT* rgvarg;
  DISPID* rgdispidNamedArgs;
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
  void* pfnDeferredFillIn;
  SCODE scode;
} EXCEPINFO;

typedef struct IUnknownVtbl {
  HRESULT (*QueryInterface)(struct IUnknown* This, const GUID* riid, void** ppvObject);
  ULONG (*AddRef)(struct IUnknown* This);
  ULONG (*Release)(struct IUnknown* This);
} IUnknownVtbl;
typedef struct IUnknown { const IUnknownVtbl* lpVtbl; } IUnknown;

typedef struct IDispatchVtbl {
  HRESULT (*QueryInterface)(struct IDispatch* This, const GUID* riid, void** ppvObject);
  ULONG (*AddRef)(struct IDispatch* This);
  ULONG (*Release)(struct IDispatch* This);
  HRESULT (*GetTypeInfoCount)(struct IDispatch* This, UINT* pctinfo);
  HRESULT (*GetTypeInfo)(struct IDispatch* This, UINT iTInfo, LCID lcid, void** ppTInfo);
  HRESULT (*GetIDsOfNames)(struct IDispatch* This, const GUID* riid, OLECHAR** rgszNames, UINT cNames,
                           LCID lcid, DISPID* rgDispId);
  HRESULT (*Invoke)(struct IDispatch* This, DISPID dispIdMember, const GUID* riid, LCID lcid, WORD wFlags,
                    DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr);
} IDispatchVtbl;
typedef struct IDispatch { const IDispatchVtbl* lpVtbl; } IDispatch;

/* The C client library. */
const char* TwRegistryPath(void);
HRESULT TwGuidFromText(const char* text, GUID* out);
HRESULT TwCLSIDFromProgID(const char* progId, GUID* clsid);
HRESULT TwGetInprocServer(const GUID* clsid, char* path, size_t size);
HRESULT TwCreateInstance(const GUID* clsid, const GUID* iid, void** ppv);
int TwFreeUnusedLibraries(void);

/* A server's entry points and helpers. */
HRESULT DllCanUnloadNow(void);
HRESULT DllRegisterServer(void);
HRESULT DllUnregisterServer(void);
BSTR Tarnwick_SysAllocStringLen(const OLECHAR* text, UINT length);
void Tarnwick_SysFreeString(BSTR text);
UINT Tarnwick_SysStringLen(BSTR text);
void Tarnwick_VariantInit(VARIANT* v);
HRESULT Tarnwick_VariantClear(VARIANT* v);
"""
)

assert ffi.sizeof("VARIANT") == 24 and ffi.sizeof("DISPPARAMS") == 24 and ffi.sizeof("EXCEPINFO") == 64

VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8 = 0, 1, 2, 3, 4, 5
VT_DATE, VT_BSTR, VT_DISPATCH, VT_ERROR, VT_BOOL, VT_VARIANT = 7, 8, 9, 10, 11, 12
VT_UNKNOWN, VT_UI1, VT_I8, VT_BYREF = 13, 17, 20, 0x4000

DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT = 1, 2, 4
DISPID_UNKNOWN, DISPID_PROPERTYPUT = -1, -3

S_OK, S_FALSE = 0, 1


def _signed(code):
    return code - 0x100000000 if code >= 0x80000000 else code


E_NOINTERFACE = _signed(0x80004002)
CLASS_E_CLASSNOTAVAILABLE = _signed(0x80040111)
DISP_E_MEMBERNOTFOUND = _signed(0x80020003)
DISP_E_PARAMNOTFOUND = _signed(0x80020004)
DISP_E_TYPEMISMATCH = _signed(0x80020005)
DISP_E_UNKNOWNNAME = _signed(0x80020006)
DISP_E_EXCEPTION = _signed(0x80020009)
DISP_E_OVERFLOW = _signed(0x8002000A)
DISP_E_BADPARAMCOUNT = _signed(0x8002000E)

IID_NULL = ffi.new("GUID*")
IID_IDISPATCH = ffi.new("GUID*", (0x00020400, 0, 0, [0xC0, 0, 0, 0, 0, 0, 0, 0x46]))


def _installed():
    """The libraries beside an installed package, or None in a source tree."""
    try:
        from . import _installed as paths
    except ImportError:
        return None
    return paths


def _client_library_path():
    explicit = os.environ.get("TARNWICK_CLIENT_LIBRARY")
    if explicit:
        return explicit
    paths = _installed()
    if paths is not None:
        beside = os.path.normpath(os.path.join(os.path.dirname(__file__), paths.LIBDIR, paths.CLIENT_LIBRARY))
        if os.path.exists(beside):
            return beside
        return paths.CLIENT_LIBRARY
    return "libtarnwick_client.so.3"


def automation_library_path():
    """The automation server this package was installed with ($TARNWICK_AUTOMATION_LIBRARY first)."""
    explicit = os.environ.get("TARNWICK_AUTOMATION_LIBRARY")
    if explicit:
        return explicit
    paths = _installed()
    if paths is not None:
        beside = os.path.normpath(os.path.join(os.path.dirname(__file__), paths.LIBDIR, paths.AUTOMATION_LIBRARY))
        if os.path.exists(beside):
            return beside
        return paths.AUTOMATION_LIBRARY
    return "libtarnwick_automation.so.3"


_client = None


def client():
    """The C client library, loaded on first use."""
    global _client
    if _client is None:
        _client = ffi.dlopen(_client_library_path())
    return _client


class Server:
    """One loaded automation server library: its entry points and the string helpers that strings passed
    to it and received from it must use."""

    _loaded = {}

    def __init__(self, path):
        self.path = path
        self.lib = ffi.dlopen(path)

    @classmethod
    def at(cls, path):
        real = os.path.realpath(path)
        server = cls._loaded.get(real)
        if server is None:
            server = cls._loaded[real] = cls(path)
        return server

    @classmethod
    def loaded(cls):
        return list(cls._loaded.values())

    def bstr(self, text):
        """A new string of the server's allocator (the caller frees it or hands it over)."""
        data = text.encode("utf-16-le")
        units = len(data) // 2
        raw = ffi.new("OLECHAR[]", units + 1)
        ffi.memmove(raw, data, len(data))
        out = self.lib.Tarnwick_SysAllocStringLen(raw, units)
        if out == ffi.NULL:
            raise MemoryError("cannot allocate a string")
        return out

    def text(self, bstr):
        if bstr == ffi.NULL:
            return ""
        units = self.lib.Tarnwick_SysStringLen(bstr)
        return ffi.unpack(ffi.cast("char*", bstr), units * 2).decode("utf-16-le", errors="surrogatepass")

    def free(self, bstr):
        if bstr != ffi.NULL:
            self.lib.Tarnwick_SysFreeString(bstr)

    def clear(self, variant):
        self.lib.Tarnwick_VariantClear(variant)

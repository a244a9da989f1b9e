"""HostObject: a Python object that the automation server can call, as a host's own objects are called
(the login context, or a host's own system information): the server reaches its attributes by name
through IDispatch."""

import weakref

from . import _abi
from ._abi import ffi
from ._values import AutomationError

_E_FAIL = _abi._signed(0x80004005)
_E_NOTIMPL = _abi._signed(0x80004001)
_E_POINTER = _abi._signed(0x80004003)
_IID_IUNKNOWN = bytes(ffi.buffer(ffi.new("GUID*", (0, 0, 0, [0xC0, 0, 0, 0, 0, 0, 0, 0x46]))))
_IID_IDISPATCH = bytes(ffi.buffer(_abi.IID_IDISPATCH))

# Every host object the server holds a reference to, by the address of its interface, so that it stays
# alive while the server holds it and comes back as itself.
_held = {}
_by_address = weakref.WeakValueDictionary()


def _this(this):
    return _by_address.get(int(ffi.cast("uintptr_t", this)))


def _server():
    loaded = _abi.Server.loaded()
    if not loaded:
        raise RuntimeError("no automation server is loaded")
    return loaded[0]


@ffi.callback("HRESULT(IDispatch*, const GUID*, void**)", error=_E_FAIL)
def _query_interface(this, riid, out):
    if out == ffi.NULL:
        return _E_POINTER
    iid = bytes(ffi.buffer(riid, 16))
    if iid in (_IID_IUNKNOWN, _IID_IDISPATCH):
        _add_ref(this)
        out[0] = this
        return _abi.S_OK
    out[0] = ffi.NULL
    return _abi.E_NOINTERFACE


@ffi.callback("ULONG(IDispatch*)")
def _add_ref(this):
    obj = _this(this)
    if obj is None:
        return 0
    obj._tw_refs += 1
    _held[id(obj)] = obj
    return obj._tw_refs


@ffi.callback("ULONG(IDispatch*)")
def _release(this):
    obj = _this(this)
    if obj is None:
        return 0
    obj._tw_refs -= 1
    if obj._tw_refs <= 0:
        obj._tw_refs = 0
        _held.pop(id(obj), None)
    return obj._tw_refs


@ffi.callback("HRESULT(IDispatch*, UINT*)")
def _get_type_info_count(this, count):
    if count != ffi.NULL:
        count[0] = 0
    return _abi.S_OK


@ffi.callback("HRESULT(IDispatch*, UINT, LCID, void**)")
def _get_type_info(this, index, lcid, out):
    if out != ffi.NULL:
        out[0] = ffi.NULL
    return _E_NOTIMPL


@ffi.callback("HRESULT(IDispatch*, const GUID*, OLECHAR**, UINT, LCID, DISPID*)", error=_E_FAIL)
def _get_ids_of_names(this, riid, names, count, lcid, ids):
    obj = _this(this)
    if obj is None or names == ffi.NULL or ids == ffi.NULL:
        return _E_POINTER
    for i in range(count):
        ids[i] = _abi.DISPID_UNKNOWN
    if count == 0:
        return _abi.S_OK
    name = _utf16(names[0])
    dispid = obj._tw_dispid(name)
    if dispid is None:
        return _abi.DISP_E_UNKNOWNNAME
    ids[0] = dispid
    return _abi.S_OK if count == 1 else _abi.DISP_E_UNKNOWNNAME


def _utf16(text):
    units = 0
    while text[units] != 0:
        units += 1
    return ffi.unpack(ffi.cast("char*", text), units * 2).decode("utf-16-le", errors="surrogatepass")


@ffi.callback("HRESULT(IDispatch*, DISPID, const GUID*, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)",
              error=_E_FAIL)
def _invoke(this, dispid, riid, lcid, flags, params, result, excep, arg_err):
    from ._dispatch import from_variant, to_variant

    obj = _this(this)
    if obj is None or params == ffi.NULL:
        return _E_POINTER
    name = obj._tw_name(dispid)
    if name is None:
        return _abi.DISP_E_MEMBERNOTFOUND
    server = _server()
    count = params.cArgs
    args = [from_variant(params.rgvarg[count - 1 - i], server) for i in range(count)]
    try:
        if flags & (_abi.DISPATCH_PROPERTYPUT | 8):
            if count != 1:
                return _abi.DISP_E_BADPARAMCOUNT
            setattr(obj, name, args[0])
            return _abi.S_OK
        member = getattr(obj, name)
        if callable(member):
            value = member(*args)
        elif args:
            return _abi.DISP_E_BADPARAMCOUNT
        else:
            value = member
        if result != ffi.NULL:
            to_variant(value, result[0], server)
        return _abi.S_OK
    except Exception as e:  # every error of the host's code goes back as an exception record
        if excep != ffi.NULL:
            if isinstance(e, AutomationError):
                number, source, description = e.number, e.source, e.description
            else:
                number, source, description = _E_FAIL, type(obj).__name__, f"{type(e).__name__}: {e}"
            excep.wCode = 0
            excep.scode = number
            excep.bstrSource = server.bstr(source)
            excep.bstrDescription = server.bstr(description)
        return _abi.DISP_E_EXCEPTION


_VTABLE = ffi.new("IDispatchVtbl*")
_VTABLE.QueryInterface = _query_interface
_VTABLE.AddRef = _add_ref
_VTABLE.Release = _release
_VTABLE.GetTypeInfoCount = _get_type_info_count
_VTABLE.GetTypeInfo = _get_type_info
_VTABLE.GetIDsOfNames = _get_ids_of_names
_VTABLE.Invoke = _invoke


class HostObject:
    """Subclass it and give it attributes: the server reads a plain attribute as a property, calls a
    method with the call's arguments, and writes a property put with setattr. Names are matched without
    regard to case; names that start with an underscore are not offered. An AutomationError raised by a
    member reaches the server with its number, source and description; any other exception as
    E_FAIL with its text.

    The object stays alive while the server holds a reference to it; passed to the server and handed
    back, it comes back as itself."""

    def __new__(cls, *args, **kwargs):
        obj = super().__new__(cls)
        interface = ffi.new("IDispatch*")
        interface.lpVtbl = _VTABLE
        object.__setattr__(obj, "_tw_interface", interface)
        object.__setattr__(obj, "_tw_refs", 0)
        object.__setattr__(obj, "_tw_names", [])
        _by_address[int(ffi.cast("uintptr_t", interface))] = obj
        return obj

    def _tw_dispid(self, name):
        wanted = name.lower()
        for candidate in dir(self):
            if candidate.startswith("_") or candidate.lower() != wanted:
                continue
            if candidate not in self._tw_names:
                self._tw_names.append(candidate)
            return self._tw_names.index(candidate) + 1
        return None

    def _tw_name(self, dispid):
        return self._tw_names[dispid - 1] if 1 <= dispid <= len(self._tw_names) else None

    @staticmethod
    def _tw_from_pointer(pointer):
        return _by_address.get(int(ffi.cast("uintptr_t", pointer)))

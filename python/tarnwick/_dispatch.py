"""Late-bound automation objects: Dispatch, the conversion of Python values to variants and back, and
the calls through GetIDsOfNames and Invoke."""

import datetime
import math
from typing import Any, Dict, Iterator, List, Union

from . import _abi
from ._abi import ffi
from ._host import HostObject
from ._typelib import ALL_NAMES
from ._values import AutomationError, ByRef, Integer, Long, Missing, Null, _MissingType, _NullType

_EPOCH = datetime.datetime(1899, 12, 30)
_INT32 = range(-(2**31), 2**31)
# Integers beyond 32 bits travel as a Double while a Double holds them exactly.
_EXACT_IN_DOUBLE = 2**53


def _check(hr, what):
    if hr < 0:
        raise AutomationError(hr, hr, "tarnwick", f"{what} failed with {hr & 0xFFFFFFFF:08X}")


# ---- dates -------------------------------------------------------------------------------------------


def date_to_serial(value: Union[datetime.datetime, datetime.date]) -> float:
    """An automation date: days since 1899-12-30, the time of day as the fraction. Before the epoch the
    whole days count back and the fraction still runs forward (-1.25 is 1899-12-29 06:00)."""
    if type(value) is datetime.date:
        value = datetime.datetime(value.year, value.month, value.day)
    if value.tzinfo is not None:
        raise ValueError("an automation date has no time zone: pass a naive datetime")
    delta = value - _EPOCH
    fraction = (delta.seconds + delta.microseconds / 1e6) / 86400.0
    return delta.days + fraction if delta.days >= 0 else delta.days - fraction


def serial_to_date(serial: float) -> datetime.datetime:
    """The datetime of an automation date, to the millisecond (what a double holds reliably)."""
    if math.isnan(serial) or math.isinf(serial):
        raise ValueError(f"{serial} is no date")
    whole = math.trunc(serial)
    milliseconds = round(abs(serial - whole) * 86400000.0)
    return _EPOCH + datetime.timedelta(days=whole, milliseconds=milliseconds)


# ---- variants ----------------------------------------------------------------------------------------


def to_variant(value, out, server):
    """Writes value into the VARIANT out, which then owns what it holds (a string, an object reference):
    clear it with server.clear when done."""
    if value is None:
        out.vt = _abi.VT_EMPTY
    elif isinstance(value, _NullType):
        out.vt = _abi.VT_NULL
    elif isinstance(value, _MissingType):
        out.vt = _abi.VT_ERROR
        out.scode = _abi.DISP_E_PARAMNOTFOUND
    elif isinstance(value, bool):
        out.vt = _abi.VT_BOOL
        out.boolVal = -1 if value else 0
    elif isinstance(value, Integer):
        out.vt = _abi.VT_I2
        out.iVal = int(value)
    elif isinstance(value, int):
        if value in _INT32:
            out.vt = _abi.VT_I4
            out.lVal = int(value)
        elif abs(value) <= _EXACT_IN_DOUBLE:
            out.vt = _abi.VT_R8
            out.dblVal = float(value)
        else:
            raise OverflowError(f"{value} does not fit an automation number")
    elif isinstance(value, float):
        out.vt = _abi.VT_R8
        out.dblVal = value
    elif isinstance(value, str):
        out.bstrVal = server.bstr(value)
        out.vt = _abi.VT_BSTR
    elif isinstance(value, (datetime.datetime, datetime.date)):
        out.vt = _abi.VT_DATE
        out.date = date_to_serial(value)
    elif isinstance(value, Dispatch):
        value._ptr.lpVtbl.AddRef(value._ptr)
        out.vt = _abi.VT_DISPATCH
        out.pdispVal = value._ptr
    elif isinstance(value, HostObject):
        interface = value._tw_interface
        interface.lpVtbl.AddRef(interface)
        out.vt = _abi.VT_DISPATCH
        out.pdispVal = interface
    elif isinstance(value, ByRef):
        raise TypeError("a by-reference argument cannot be held inside another value")
    else:
        raise TypeError(f"{type(value).__name__} has no automation type")


def from_variant(v, server):
    """The Python value of a VARIANT (read through a by-reference one). The variant keeps what it owns:
    an object gets a reference of its own."""
    vt = v.vt
    if vt & _abi.VT_BYREF:
        base = vt & ~_abi.VT_BYREF
        if v.byref == ffi.NULL:
            return None
        if base == _abi.VT_VARIANT:
            return from_variant(v.pvarVal[0], server)
        if base == _abi.VT_I2:
            return Integer(v.piVal[0])
        if base == _abi.VT_I4:
            return Long(v.plVal[0])
        if base in (_abi.VT_R8, _abi.VT_DATE):
            number = v.pdblVal[0]
            return serial_to_date(number) if base == _abi.VT_DATE else number
        if base == _abi.VT_BOOL:
            return v.pboolVal[0] != 0
        if base == _abi.VT_BSTR:
            return server.text(v.pbstrVal[0])
        if base == _abi.VT_DISPATCH:
            return Dispatch._wrap(v.ppdispVal[0], server)
        raise TypeError(f"cannot read a by-reference variant of type {base}")
    if vt == _abi.VT_EMPTY:
        return None
    if vt == _abi.VT_NULL:
        return Null
    if vt == _abi.VT_BOOL:
        return v.boolVal != 0
    if vt == _abi.VT_I2:
        # Kept as a 16-bit integer, so that handed back to a member it travels as it came.
        return Integer(v.iVal)
    if vt == _abi.VT_I4:
        return int(v.lVal)
    if vt == _abi.VT_UI1:
        return int(v.bVal)
    if vt == _abi.VT_I8:
        return int(v.llVal)
    if vt == _abi.VT_R4:
        return float(v.fltVal)
    if vt == _abi.VT_R8:
        return float(v.dblVal)
    if vt == _abi.VT_DATE:
        return serial_to_date(v.date)
    if vt == _abi.VT_BSTR:
        return server.text(v.bstrVal)
    if vt == _abi.VT_DISPATCH:
        return Dispatch._wrap(v.pdispVal, server)
    if vt == _abi.VT_UNKNOWN:
        if v.punkVal == ffi.NULL:
            return None
        out = ffi.new("void**")
        hr = v.punkVal.lpVtbl.QueryInterface(v.punkVal, _abi.IID_IDISPATCH, out)
        _check(hr, "QueryInterface(IDispatch)")
        pointer = ffi.cast("IDispatch*", out[0])
        dispatch = Dispatch._wrap(pointer, server)
        pointer.lpVtbl.Release(pointer)  # the wrapper's own reference remains
        return dispatch
    if vt == _abi.VT_ERROR:
        return Missing if v.scode == _abi.DISP_E_PARAMNOTFOUND else int(v.scode)
    raise TypeError(f"cannot read a variant of type {vt}")


# ---- calls -------------------------------------------------------------------------------------------


class _Arguments:
    """The DISPPARAMS of one call: the arguments last-first, by-reference ones pointing at cells of their
    own, and everything they own freed by close()."""

    def __init__(self, args, server, put_value=None, is_put=False):
        self.server = server
        self.count = len(args) + (1 if is_put else 0)
        self.rgvarg = ffi.new("VARIANT[]", max(self.count, 1))
        self.cells = []  # (ByRef, cell, vt of the cell)
        self.named = ffi.new("DISPID[1]", [_abi.DISPID_PROPERTYPUT])
        try:
            for position, arg in enumerate(args):
                self._pack(arg, self.rgvarg[self.count - 1 - position])
            if is_put:
                self._pack(put_value, self.rgvarg[0])
        except BaseException:
            self.close()
            raise
        self.params = ffi.new("DISPPARAMS*")
        self.params.rgvarg = self.rgvarg
        self.params.cArgs = self.count
        if is_put:
            self.params.rgdispidNamedArgs = self.named
            self.params.cNamedArgs = 1

    def _pack(self, arg, slot):
        if not isinstance(arg, ByRef):
            to_variant(arg, slot, self.server)
            return
        if isinstance(arg.value, Integer):
            cell = ffi.new("SHORT*", int(arg.value))
            slot.vt = _abi.VT_BYREF | _abi.VT_I2
            slot.piVal = cell
        elif isinstance(arg.value, Long):
            cell = ffi.new("LONG*", int(arg.value))
            slot.vt = _abi.VT_BYREF | _abi.VT_I4
            slot.plVal = cell
        else:
            cell = ffi.new("VARIANT*")
            # Registered before it is filled, so that close() frees what a half-done fill left.
            self.cells.append((arg, cell, _abi.VT_VARIANT))
            to_variant(arg.value, cell[0], self.server)
            slot.vt = _abi.VT_BYREF | _abi.VT_VARIANT
            slot.pvarVal = cell
            return
        self.cells.append((arg, cell, slot.vt & ~_abi.VT_BYREF))

    def write_back(self):
        for ref, cell, vt in self.cells:
            if vt == _abi.VT_I2:
                ref.value = Integer(cell[0])
            elif vt == _abi.VT_I4:
                ref.value = Long(cell[0])
            else:
                ref.value = from_variant(cell[0], self.server)

    def position(self, index):
        """The position in the call (0 for the first) of rgvarg[index]."""
        return self.count - 1 - index if 0 <= index < self.count else None

    def close(self):
        for i in range(self.count):
            if not self.rgvarg[i].vt & _abi.VT_BYREF:
                self.server.clear(ffi.addressof(self.rgvarg[i]))
        for _, cell, vt in self.cells:
            if vt == _abi.VT_VARIANT:
                self.server.clear(cell)
        self.cells = []
        self.count = 0


class _Member:
    """A member of an object as attribute access finds it: call it to invoke it (a method, or the read
    of a property), index it to read or write a property that takes parameters."""

    __slots__ = ("_object", "_name", "_dispid")

    def __init__(self, obj, name, dispid):
        self._object = obj
        self._name = name
        self._dispid = dispid

    def __call__(self, *args: Any) -> Any:
        return self._object._invoke(self._name, self._dispid, _abi.DISPATCH_METHOD | _abi.DISPATCH_PROPERTYGET, args)

    def __getitem__(self, key: Any) -> Any:
        args = key if isinstance(key, tuple) else (key,)
        return self._object._invoke(self._name, self._dispid, _abi.DISPATCH_PROPERTYGET, args)

    def __setitem__(self, key: Any, value: Any) -> None:
        args = key if isinstance(key, tuple) else (key,)
        self._object._invoke(self._name, self._dispid, _abi.DISPATCH_PROPERTYPUT, args, value, True)

    def __repr__(self) -> str:
        return f"<member {self._name} of {self._object!r}>"


class Dispatch:
    """An automation object, called late-bound: obj.Name resolves the name (without regard to case)
    with GetIDsOfNames, obj.Name(args) invokes it, obj.Name = value writes a property, and
    obj.Name[args] = value a property with parameters. Without type information nothing tells a method
    from a property: a property is read by calling it, obj.Name().

    Dispatch("Prog.Id") creates an instance of a class registered in the registry file. The object is
    released when the last Python reference goes, or at the end of a with block (which closes it first
    when it has Close and is open). dir(obj) lists the members it resolves among those of the type
    library. An object with RecordCount has len(); one with MoveFirst, EOF and MoveNext iterates its
    rows from the first, each a dict of field name to value. Apartment-bound: use it from the thread
    that made it."""

    __slots__ = ("_ptr", "_server", "_ids", "_label", "__weakref__")

    def __init__(self, prog_id: str) -> None:
        clsid = ffi.new("GUID*")
        client = _abi.client()
        hr = client.TwCLSIDFromProgID(prog_id.encode("utf-8"), clsid)
        if hr < 0:
            registry = ffi.string(client.TwRegistryPath()).decode("utf-8", "replace")
            raise AutomationError(hr, hr, "tarnwick", f"{prog_id} is not registered in {registry}")
        path = ffi.new("char[4096]")
        _check(client.TwGetInprocServer(clsid, path, 4096), f"the server of {prog_id}")
        server = _abi.Server.at(ffi.string(path).decode("utf-8"))
        out = ffi.new("void**")
        hr = client.TwCreateInstance(clsid, _abi.IID_IDISPATCH, out)
        if hr < 0:
            raise AutomationError(hr, hr, "tarnwick", f"cannot create {prog_id} ({hr & 0xFFFFFFFF:08X})")
        self._init(ffi.cast("IDispatch*", out[0]), server, prog_id)

    def _init(self, ptr, server, label):
        object.__setattr__(self, "_ptr", ptr)
        object.__setattr__(self, "_server", server)
        object.__setattr__(self, "_ids", {})
        object.__setattr__(self, "_label", label)

    @classmethod
    def _wrap(cls, ptr, server):
        """A wrapper of an interface pointer that adds a reference of its own; None for a null pointer,
        and a host object of this process as itself."""
        if ptr == ffi.NULL:
            return None
        host = HostObject._tw_from_pointer(ptr)
        if host is not None:
            return host
        ptr = ffi.cast("IDispatch*", ptr)
        ptr.lpVtbl.AddRef(ptr)
        obj = cls.__new__(cls)
        obj._init(ptr, server, "object")
        return obj

    def __del__(self):
        ptr = getattr(self, "_ptr", None)
        if ptr is not None and ptr != ffi.NULL:
            object.__setattr__(self, "_ptr", ffi.NULL)
            ptr.lpVtbl.Release(ptr)

    def _pointer(self):
        if self._ptr == ffi.NULL:
            raise ValueError(f"{self._label} was released (its with block ended)")
        return self._ptr

    def _dispid(self, name):
        self._pointer()
        key = name.lower()
        dispid = self._ids.get(key)
        if dispid is not None:
            return dispid
        bstr = self._server.bstr(name)
        try:
            names = ffi.new("OLECHAR*[1]", [bstr])
            ids = ffi.new("DISPID[1]", [_abi.DISPID_UNKNOWN])
            hr = self._ptr.lpVtbl.GetIDsOfNames(self._ptr, _abi.IID_NULL, names, 1, 0, ids)
        finally:
            self._server.free(bstr)
        if hr == _abi.DISP_E_UNKNOWNNAME:
            raise AttributeError(f"{self._label} has no member {name}")
        _check(hr, f"GetIDsOfNames({name})")
        self._ids[key] = ids[0]
        return ids[0]

    def _invoke(self, name, dispid, flags, args, put_value=None, is_put=False):
        self._pointer()
        server = self._server
        arguments = _Arguments(args, server, put_value, is_put)
        result = ffi.new("VARIANT*")
        excep = ffi.new("EXCEPINFO*")
        arg_err = ffi.new("UINT*", 0xFFFFFFFF)
        try:
            hr = self._ptr.lpVtbl.Invoke(self._ptr, dispid, _abi.IID_NULL, 0, flags, arguments.params,
                                         ffi.NULL if is_put else result, excep, arg_err)
            if hr == _abi.DISP_E_EXCEPTION:
                source = server.text(excep.bstrSource)
                description = server.text(excep.bstrDescription)
                number = excep.scode if excep.scode != 0 else excep.wCode
                raise AutomationError(hr, number, source, description)
            if hr < 0:
                position = None
                if hr in (_abi.DISP_E_TYPEMISMATCH, _abi.DISP_E_OVERFLOW, _abi.DISP_E_PARAMNOTFOUND):
                    position = arguments.position(arg_err[0])
                raise AutomationError(hr, hr, self._label, f"{name}: {_describe(hr)}", position)
            arguments.write_back()
            return None if is_put else from_variant(result[0], server)
        finally:
            server.free(excep.bstrSource)
            server.free(excep.bstrDescription)
            server.free(excep.bstrHelpFile)
            server.clear(result)
            arguments.close()

    def __getattr__(self, name: str) -> "_Member":
        if name.startswith("_"):
            raise AttributeError(name)
        return _Member(self, name, self._dispid(name))

    def __setattr__(self, name: str, value: Any) -> None:
        self._invoke(name, self._dispid(name), _abi.DISPATCH_PROPERTYPUT, (), value, True)

    def _has(self, name: str) -> bool:
        try:
            self._dispid(name)
            return True
        except AttributeError:
            return False

    def __dir__(self) -> List[str]:
        # The server serves no type information: the members are the type library's names that this
        # object resolves (GetIDsOfNames), in the library's spelling.
        if self._ptr == ffi.NULL:
            return []
        return sorted(name for name in ALL_NAMES if self._has(name))

    def __enter__(self) -> "Dispatch":
        return self

    def __exit__(self, *exc_info: Any) -> None:
        try:
            if self._ptr != ffi.NULL and self._has("Close") and (not self._has("State") or self.State() != 0):
                self.Close()
        finally:
            self._release()

    def _release(self) -> None:
        """Releases the object now; a later call raises ValueError."""
        ptr = self._ptr
        if ptr != ffi.NULL:
            object.__setattr__(self, "_ptr", ffi.NULL)
            ptr.lpVtbl.Release(ptr)

    def __bool__(self) -> bool:
        return True

    def __len__(self) -> int:
        if not self._has("RecordCount"):
            raise TypeError(f"{self._label} has no RecordCount, so no len()")
        return int(self.RecordCount())

    def __iter__(self) -> Iterator[Dict[str, Any]]:
        if not all(self._has(name) for name in ("MoveFirst", "EOF", "MoveNext", "FieldCount")):
            raise TypeError(f"{self._label} is no row set to iterate")
        if self.RecordCount() == 0:
            return
        self.MoveFirst()
        while not self.EOF():
            names = [self.FieldName(i) for i in range(self.FieldCount())]
            yield {name: self.Value(name) for name in names}
            self.MoveNext()

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Dispatch) and self._address() == other._address()

    def __hash__(self) -> int:
        return hash(self._address())

    def _address(self) -> int:
        return int(ffi.cast("uintptr_t", self._ptr))

    def __repr__(self) -> str:
        return f"<tarnwick.Dispatch {self._label} at {self._address():#x}>"


_DESCRIPTIONS = {
    _abi.DISP_E_MEMBERNOTFOUND: "no such member (or not for this kind of call)",
    _abi.DISP_E_PARAMNOTFOUND: "a required argument is missing",
    _abi.DISP_E_TYPEMISMATCH: "an argument has the wrong type",
    _abi.DISP_E_OVERFLOW: "an argument is out of range",
    _abi.DISP_E_BADPARAMCOUNT: "wrong number of arguments",
}


def _describe(hr):
    return _DESCRIPTIONS.get(hr, f"failed with {hr & 0xFFFFFFFF:08X}")

"""A Python client of the Tarnwick automation server.

    import tarnwick
    tarnwick.RegisterServer()                  # once: enters the server in the registry file
    s = tarnwick.Dispatch("Tarnwick.clsSettleStrategy")
    s.InitStrategy(info, login, conn)          # late-bound: GetIDsOfNames, then Invoke

Values: None is Empty, tarnwick.Null is Null, bool is a Boolean, int a 32-bit Long (tarnwick.Integer a
16-bit one), float a Double, str a String, datetime (or date) a Date, a Dispatch an object;
tarnwick.Missing leaves an optional argument out. A subclass of tarnwick.HostObject is an object of
the host's own that the server calls by name (the login context, for one). tarnwick.ByRef(value) passes an argument by
reference and holds what the member wrote back. A failed call raises AutomationError, with the error's
number, source and description when the member raised it.

The registry file is $TARNWICK_REGISTRY, else ~/.tarnwick/registry; the client library is found beside
the installed package, or at $TARNWICK_CLIENT_LIBRARY."""

__version__ = "3.0.0"

from typing import Optional

from ._abi import automation_library_path
from ._abi import Server as _Server
from ._abi import client as _client
from ._abi import ffi as _ffi
from ._dispatch import Dispatch, date_to_serial, serial_to_date
from ._host import HostObject
from ._values import AutomationError, ByRef, Integer, Long, Missing, Null

__all__ = [
    "__version__",
    "AutomationError",
    "ByRef",
    "CanUnloadNow",
    "Dispatch",
    "FreeUnusedLibraries",
    "HostObject",
    "Integer",
    "Long",
    "Missing",
    "Null",
    "RegisterServer",
    "RegistryPath",
    "UnregisterServer",
    "automation_library_path",
]


def _server_call(entry: str, path: Optional[str]) -> None:
    server = _Server.at(path or automation_library_path())
    hr = getattr(server.lib, entry)()
    if hr < 0:
        raise AutomationError(hr, hr, "tarnwick", f"{entry} of {server.path} failed ({hr & 0xFFFFFFFF:08X})")


def RegisterServer(path: Optional[str] = None) -> None:
    """Enters the automation server (this package's, or the library at path) in the registry file."""
    _server_call("DllRegisterServer", path)


def UnregisterServer(path: Optional[str] = None) -> None:
    """Removes what RegisterServer entered."""
    _server_call("DllUnregisterServer", path)


def RegistryPath() -> str:
    """The registry file in use."""
    return _ffi.string(_client().TwRegistryPath()).decode("utf-8", "replace")


def CanUnloadNow() -> bool:
    """True when no object of any server this process loaded is alive (each answers DllCanUnloadNow
    with S_OK)."""
    return all(server.lib.DllCanUnloadNow() == 0 for server in _Server.loaded())


def FreeUnusedLibraries() -> int:
    """Lets the client library unload the servers whose objects are all gone; how many stay loaded."""
    return _client().TwFreeUnusedLibraries()

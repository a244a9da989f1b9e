"""The Python side of the automation values that have no Python type of their own."""

from typing import Any, Optional


class _NullType:
    """Null: the value of a field that holds none. Distinct from None, which stands for Empty."""

    _instance = None

    def __new__(cls):
        if cls._instance is None:
            cls._instance = super().__new__(cls)
        return cls._instance

    def __repr__(self):
        return "tarnwick.Null"

    def __bool__(self):
        return False

    def __reduce__(self):
        return (_NullType, ())


class _MissingType:
    """An optional argument left out (passed as the error value DISP_E_PARAMNOTFOUND)."""

    _instance = None

    def __new__(cls):
        if cls._instance is None:
            cls._instance = super().__new__(cls)
        return cls._instance

    def __repr__(self):
        return "tarnwick.Missing"


Null = _NullType()
Missing = _MissingType()


class Integer(int):
    """A 16-bit integer (VT_I2), for a member that needs one; a plain int travels as a 32-bit Long."""

    def __new__(cls, value: Any = 0) -> "Integer":
        value = int(value)
        if not -32768 <= value <= 32767:
            raise OverflowError(f"{value} is out of the range of a 16-bit integer")
        return super().__new__(cls, value)

    def __repr__(self):
        return f"tarnwick.Integer({int(self)})"


class Long(int):
    """A 32-bit integer (VT_I4)."""

    def __new__(cls, value: Any = 0) -> "Long":
        value = int(value)
        if not -(2**31) <= value < 2**31:
            raise OverflowError(f"{value} is out of the range of a 32-bit integer")
        return super().__new__(cls, value)

    def __repr__(self):
        return f"tarnwick.Long({int(self)})"


class ByRef:
    """An argument passed by reference: after the call, value holds what the member wrote back (or the
    value passed, when it wrote nothing)."""

    __slots__ = ("value",)

    def __init__(self, value: Any = None) -> None:
        self.value = value

    def __repr__(self):
        return f"tarnwick.ByRef({self.value!r})"


class AutomationError(Exception):
    """A failed call. For an error the member raised (DISP_E_EXCEPTION), number is the error's number
    and source and description say where and what; otherwise number is the call's result code and
    argument, where the code names one, the position of the argument (0 for the first)."""

    def __init__(self, hresult: int, number: int, source: str = "", description: str = "",
                 argument: Optional[int] = None) -> None:
        self.hresult = hresult
        self.number = number
        self.source = source
        self.description = description
        self.argument = argument
        text = description or f"call failed with {hresult & 0xFFFFFFFF:08X}"
        if source:
            text = f"{source}: {text}"
        super().__init__(f"{text} (number {number})")

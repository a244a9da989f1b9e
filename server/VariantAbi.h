// The 24-byte VARIANT of the binary interface: its life cycle (init, clear, copy) and the conversion to
// and from automation::Variant. Objects cross through ObjectBridge.
#pragma once

#include "platform/automation/Variant.h"
#include "server/ObjectBridge.h"
#include "server/abi.h"

namespace tarnwick::server {

void InitVariant(VARIANT* v);
// Frees what the variant owns (a string, an object reference) and leaves it empty. A by-reference
// variant owns nothing: only the variant itself is reset.
HRESULT ClearVariant(VARIANT* v);
// A deep copy: strings duplicated, object references added. REQUIRES: dst is empty or cleared.
HRESULT CopyVariant(VARIANT* dst, const VARIANT* src);

// True for VT_ERROR carrying DISP_E_PARAMNOTFOUND: the way a caller leaves out an optional argument.
bool IsMissing(const VARIANT& v);

// The bounds of an automation date: 100-01-01 and the day after 9999-12-31 (days since 1899-12-30).
inline constexpr double kMinDateSerial = -657434.0;
inline constexpr double kMaxDateSerialEnd = 2958466.0;

// The value of an argument, a by-reference one read through its pointer. An object becomes its C++
// object (ObjectFromDispatch with the contract). Raises Type mismatch (13) for a type it cannot read,
// for a VT_BYREF|VT_VARIANT whose variant is itself by reference (one level is decoded, none deeper)
// and for a NaN date; Overflow (6) for a date outside the automation range.
automation::Variant FromAbi(const VARIANT& v, Contract contract = Contract::Any);

// Writes the value into out. REQUIRES: out is empty or cleared.
void ToAbi(const automation::Variant& value, VARIANT* out);

// True when StoreByRef can write through the argument: by reference with a pointer, and for
// VT_BYREF|VT_VARIANT a variant that is not itself by reference.
bool IsWritableRef(const VARIANT& ref);

// Writes the value through a by-reference argument, replacing (and freeing) what it pointed at:
// VT_BYREF|VT_VARIANT takes any value; a typed by-reference argument takes the value converted to its
// type (Type mismatch (13) or Overflow (6) when it does not convert); a VT_BYREF|VT_VARIANT whose
// variant is by reference itself raises Type mismatch (13). Anything else is left alone.
void StoreByRef(const VARIANT& ref, const automation::Variant& value);

}  // namespace tarnwick::server

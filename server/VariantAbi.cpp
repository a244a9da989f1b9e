/*
 * Translates between the C VARIANT of the binary interface and automation::Variant, and manages
 * what a VARIANT owns. FromAbi removes at most one level of reference, then FromValue or
 * FromTypedRef picks the conversion by type code; both use the same helpers for dates and
 * interface pointers. ToAbi goes the other way, and StoreByRef builds on it when the target is
 * itself a variant. Conversions report failure by raising automation errors, while clearing and
 * copying answer an HRESULT.
 */
#include "server/VariantAbi.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/automation/Error.h"
#include "server/Bstr.h"
#include "server/DispatchObject.h"
#include "server/Ids.h"

namespace tarnwick::server {
namespace {

using automation::Raise;
using automation::VarType;
using automation::errc::kTypeMismatch;

constexpr const char* kSource = "Tarnwick";

// Both successful paths hand back a reference the caller must release once: one added by hand
// here, the other added by QueryInterface. Null goes in and comes out as null.
IDispatch* DispatchOfUnknown(IUnknown* unknown) {
  if (unknown == nullptr) return nullptr;
  // One of ours is its own dispatch interface; asking it would change nothing but its count.
  if (DispatchObject::OfInterface(unknown) != nullptr) {
    unknown->lpVtbl->AddRef(unknown);
    return reinterpret_cast<IDispatch*>(unknown);
  }
  void* out = nullptr;
  // A success code with a null pointer is refused too, so a null result can only mean that unknown
  // was null.
  if (FAILED(unknown->lpVtbl->QueryInterface(unknown, &kIID_IDispatch, &out)) || out == nullptr)
    Raise(kTypeMismatch, kSource);
  return static_cast<IDispatch*>(out);
}

automation::Variant FromDispatchPointer(IDispatch* dispatch, Contract contract) {
  return automation::Variant(ObjectFromDispatch(dispatch, contract));
}

automation::Variant FromUnknownPointer(IUnknown* unknown, Contract contract) {
  IDispatch* dispatch = DispatchOfUnknown(unknown);
  // A null pointer is still an object value, so it becomes a Variant built from an empty
  // ObjectRef, not a default Variant.
  if (dispatch == nullptr) return automation::Variant(automation::ObjectRef());
  // The reference from DispatchOfUnknown is needed only during the conversion, which can raise, so
  // it is given back on both ways out.
  try {
    automation::Variant out = FromDispatchPointer(dispatch, contract);
    dispatch->lpVtbl->Release(dispatch);
    return out;
  } catch (...) {
    dispatch->lpVtbl->Release(dispatch);
    throw;
  }
}

// Values that fit 32 bits stay integers; 2147483648 is one too many and becomes the double
// 2147483648.0. Beyond 2^53 a double cannot hold each integer, so 9007199254740993 arrives as
// 9007199254740992.
automation::Variant FromInt64(int64_t value) {
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
    return automation::Variant(static_cast<int32_t>(value));
  return automation::Variant(static_cast<double>(value));
}

// A date as the convention defines it: days since 1899-12-30, from 100-01-01 to the end of 9999-12-31.
// Anything else (NaN, an infinity, 1e300) names no day and is refused before any conversion meets it.
automation::Variant FromDate(double serial) {
  // NaN would also fail the range test below, but as an overflow; testing it first gives it the
  // type mismatch.
  if (std::isnan(serial)) Raise(kTypeMismatch, kSource);
  // The upper bound is exclusive so that the last day keeps its hours: 2958465.75 passes,
  // 2958466.0 overflows.
  if (!(serial >= kMinDateSerial && serial < kMaxDateSerialEnd)) Raise(automation::errc::kOverflow, kSource);
  return automation::Variant::Date(serial);
}

// A value held in the variant itself. REQUIRES: VT_BYREF is not set.
automation::Variant FromValue(const VARIANT& v, Contract contract) {
  switch (v.vt) {
    case VT_EMPTY:
      return automation::Variant();
    case VT_NULL:
      return automation::Variant::Null();
    case VT_I2:
      return automation::Variant(static_cast<int16_t>(v.iVal));
    case VT_I4:
      return automation::Variant(static_cast<int32_t>(v.lVal));
    // Widened to 16 bits so that 200 stays 200. ToAbi has no byte case, so such a value goes back
    // out as VT_I2.
    case VT_UI1:
      return automation::Variant(static_cast<int16_t>(v.bVal));
    case VT_I8:
      return FromInt64(v.llVal);
    case VT_R4:
      return automation::Variant(static_cast<double>(v.fltVal));
    case VT_R8:
      return automation::Variant(v.dblVal);
    case VT_DATE:
      return FromDate(v.date);
    // Nonzero counts as true, so a caller's 1 works as well as VARIANT_TRUE, which is -1.
    case VT_BOOL:
      return automation::Variant(v.boolVal != 0);
    case VT_BSTR:
      return automation::Variant(Utf8FromBstr(v.bstrVal));
    case VT_DISPATCH:
      return FromDispatchPointer(v.pdispVal, contract);
    case VT_UNKNOWN:
      return FromUnknownPointer(v.punkVal, contract);
    // VT_ERROR ends here as well, so an argument that may be left out has to be tested with
    // IsMissing before it is converted.
    default:
      Raise(kTypeMismatch, kSource);
  }
}

// A typed by-reference value (VT_BYREF with a type other than VT_VARIANT), read through its pointer.
automation::Variant FromTypedRef(const VARIANT& v, Contract contract) {
  // byref shares its storage with the typed pointers of the union, so this one test covers each
  // dereference below.
  if (v.byref == nullptr) Raise(kTypeMismatch, kSource);
  switch (v.vt & ~VT_BYREF) {
    case VT_I2:
      return automation::Variant(static_cast<int16_t>(*v.piVal));
    case VT_I4:
      return automation::Variant(static_cast<int32_t>(*v.plVal));
    case VT_R8:
      return automation::Variant(*v.pdblVal);
    case VT_DATE:
      return FromDate(*v.pdate);
    case VT_BOOL:
      return automation::Variant(*v.pboolVal != 0);
    case VT_BSTR:
      return automation::Variant(Utf8FromBstr(*v.pbstrVal));
    case VT_DISPATCH:
      return FromDispatchPointer(*v.ppdispVal, contract);
    case VT_UNKNOWN:
      return FromUnknownPointer(*v.ppunkVal, contract);
    default:
      Raise(kTypeMismatch, kSource);
  }
}

}  // namespace

// Zero bytes make vt VT_EMPTY. Nothing is freed, so a variant that owns something must go through
// ClearVariant instead.
void InitVariant(VARIANT* v) {
  std::memset(v, 0, sizeof *v);
}

HRESULT ClearVariant(VARIANT* v) {
  if (v == nullptr) return E_POINTER;
  // The whole type code is compared, so VT_BYREF|VT_BSTR (0x4008) matches no case and the caller's
  // string is left alone.
  switch (v->vt) {
    case VT_BSTR:
      FreeBstr(v->bstrVal);
      break;
    case VT_DISPATCH:
      if (v->pdispVal != nullptr) v->pdispVal->lpVtbl->Release(v->pdispVal);
      break;
    case VT_UNKNOWN:
      if (v->punkVal != nullptr) v->punkVal->lpVtbl->Release(v->punkVal);
      break;
    default:
      break;
  }
  // Resetting drops the stale pointer, so clearing the same variant twice does not free twice.
  InitVariant(v);
  return S_OK;
}

// The bits are copied first, then an owned string is replaced by a duplicate and an interface
// pointer gains a reference. A by-reference variant is copied as a pointer, so both then refer to
// the same target.
HRESULT CopyVariant(VARIANT* dst, const VARIANT* src) {
  if (dst == nullptr || src == nullptr) return E_POINTER;
  *dst = *src;
  switch (src->vt) {
    case VT_BSTR:
      if (src->bstrVal != nullptr) {
        dst->bstrVal = AllocBstr(src->bstrVal, BstrLength(src->bstrVal));
        if (dst->bstrVal == nullptr) {
          // Without this reset, dst would be a VT_BSTR with a null pointer, which a reader could
          // take for a copied string.
          InitVariant(dst);
          return E_OUTOFMEMORY;
        }
      }
      break;
    case VT_DISPATCH:
      if (src->pdispVal != nullptr) src->pdispVal->lpVtbl->AddRef(src->pdispVal);
      break;
    case VT_UNKNOWN:
      if (src->punkVal != nullptr) src->punkVal->lpVtbl->AddRef(src->punkVal);
      break;
    default:
      break;
  }
  return S_OK;
}

bool IsMissing(const VARIANT& v) {
  return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

automation::Variant FromAbi(const VARIANT& v, Contract contract) {
  if (v.vt == (VT_BYREF | VT_VARIANT)) {
    if (v.pvarVal == nullptr) Raise(kTypeMismatch, kSource);
    // One level of reference is the convention; a variant that refers on (to itself, or down a chain)
    // is refused rather than followed, so that no caller can make the decoding recurse without end.
    if ((v.pvarVal->vt & VT_BYREF) != 0) Raise(kTypeMismatch, kSource);
    // The test above has ruled out VT_BYREF in the inner variant, which is what FromValue
    // requires.
    return FromValue(*v.pvarVal, contract);
  }
  if ((v.vt & VT_BYREF) != 0) return FromTypedRef(v, contract);
  return FromValue(v, contract);
}

// The string or object reference written here belongs to out, and ClearVariant gives it up.
void ToAbi(const automation::Variant& value, VARIANT* out) {
  InitVariant(out);
  switch (value.type()) {
    case VarType::Empty:
      break;
    case VarType::Null:
      out->vt = VT_NULL;
      break;
    case VarType::Boolean:
      out->vt = VT_BOOL;
      out->boolVal = value.AsBool() ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VarType::Int16:
      out->vt = VT_I2;
      out->iVal = value.ToInt16();
      break;
    case VarType::Int32:
      out->vt = VT_I4;
      out->lVal = value.AsInt32();
      break;
    case VarType::Double:
      out->vt = VT_R8;
      out->dblVal = value.AsDouble();
      break;
    case VarType::Date:
      out->vt = VT_DATE;
      out->date = value.AsDateSerial();
      break;
    case VarType::String:
      // The type code is set after the pointer here and for objects: if the conversion raises, out
      // is still VT_EMPTY and can be cleared without touching a pointer that was never stored.
      out->bstrVal = BstrFromUtf8(value.AsString());
      out->vt = VT_BSTR;
      break;
    case VarType::Object:
      out->pdispVal = DispatchFromObject(value.ToObject());
      out->vt = VT_DISPATCH;
      break;
  }
}

bool IsWritableRef(const VARIANT& ref) {
  if ((ref.vt & VT_BYREF) == 0 || ref.byref == nullptr) return false;
  return ref.vt != (VT_BYREF | VT_VARIANT) || (ref.pvarVal->vt & VT_BYREF) == 0;
}

void StoreByRef(const VARIANT& ref, const automation::Variant& value) {
  if ((ref.vt & VT_BYREF) == 0 || ref.byref == nullptr) return;
  switch (ref.vt & ~VT_BYREF) {
    case VT_VARIANT: {
      // The target may be ref itself: hold the pointer before clearing what it points at.
      VARIANT* target = ref.pvarVal;
      // Refused before anything is converted or cleared, so the caller's variant is unchanged.
      if ((target->vt & VT_BYREF) != 0) Raise(kTypeMismatch, kSource);
      VARIANT fresh;
      ToAbi(value, &fresh);  // first, so that a failed conversion leaves the caller's value
      ClearVariant(target);
      *target = fresh;
      break;
    }
    // In the scalar cases the conversion runs before the assignment, so one that raises leaves the
    // old value in place.
    case VT_I2:
      *ref.piVal = value.ToInt16();
      break;
    case VT_I4:
      *ref.plVal = value.ToInt32();
      break;
    case VT_R8:
      *ref.pdblVal = value.ToDouble();
      break;
    case VT_DATE:
      *ref.pdate = value.ToDouble();
      break;
    case VT_BOOL:
      *ref.pboolVal = value.ToBool() ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_BSTR: {
      // The new string exists before the old one is freed; if building it raises, the caller still
      // holds a valid string.
      BSTR fresh = BstrFromUtf8(value.ToString());
      FreeBstr(*ref.pbstrVal);
      *ref.pbstrVal = fresh;
      break;
    }
    case VT_DISPATCH: {
      // Empty is accepted as a way to store a null pointer; a number or a string has no object to
      // give and is refused.
      if (!value.IsObject() && !value.IsEmpty()) Raise(kTypeMismatch, kSource);
      // The new reference is taken before the old one is released, so a failed conversion cannot
      // leave the caller with a released pointer.
      IDispatch* fresh = value.IsObject() ? DispatchFromObject(value.ToObject()) : nullptr;
      if (*ref.ppdispVal != nullptr) (*ref.ppdispVal)->lpVtbl->Release(*ref.ppdispVal);
      *ref.ppdispVal = fresh;
      break;
    }
    default:
      break;
  }
}

}  // namespace tarnwick::server

#include "frame/modPublic.h"

#include "platform/automation/Error.h"
#include "platform/automation/Object.h"

namespace tarnwick::frame {
namespace {

using automation::Variant;

// The value to convert: a value as it is, an object (a record field passed itself) by its default
// property Value. False when there is nothing convertible: Null, no object, or an object without a value.
bool ValueOf(const Variant& value, Variant& out) {
  if (value.IsNull()) return false;
  if (!value.IsObject()) {
    out = value;
    return true;
  }
  try {
    const automation::ObjectRef object = value.ToObject();
    if (!object) return false;
    out = object->GetProperty("Value");
  } catch (const automation::Error&) {
    return false;
  }
  return !out.IsNull() && !out.IsObject();
}

}  // namespace

std::string NullToStr(const Variant& value) {
  Variant v;
  if (!ValueOf(value, v)) return "";
  try {
    return v.ToString();
  } catch (const automation::Error&) {
    return "";
  }
}

double NullToDbl(const Variant& value) {
  // The values of a list and of the item totals: numbers, converted without a copy.
  switch (value.type()) {
    case automation::VarType::Double:
      return value.AsDouble();
    case automation::VarType::Int32:
      return value.AsInt32();
    case automation::VarType::Null:
      return 0;
    default:
      break;
  }
  Variant v;
  if (!ValueOf(value, v)) return 0;
  try {
    return v.ToDouble();
  } catch (const automation::Error&) {
    return 0;
  }
}

int32_t NullToLng(const Variant& value) {
  switch (value.type()) {
    case automation::VarType::Int32:
      return value.AsInt32();
    case automation::VarType::Null:
      return 0;
    default:
      break;
  }
  Variant v;
  if (!ValueOf(value, v)) return 0;
  try {
    return v.ToInt32();
  } catch (const automation::Error&) {
    return 0;
  }
}

bool NullToBool(const Variant& value) {
  Variant v;
  if (!ValueOf(value, v)) return false;
  try {
    return v.ToBool();
  } catch (const automation::Error&) {
    return false;
  }
}

}  // namespace tarnwick::frame

#include "platform/data/FieldType.h"

namespace tarnwick::data {

std::string_view FieldTypeName(FieldType type) {
  switch (type) {
    case FieldType::Unknown:
      return "unknown";
    case FieldType::Integer:
      return "int";
    case FieldType::Double:
      return "float";
    case FieldType::Text:
      return "text";
    case FieldType::Date:
      return "date";
    case FieldType::Boolean:
      return "bit";
  }
  return "unknown";
}

}  // namespace tarnwick::data

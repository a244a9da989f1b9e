// FieldType: the column types of a result or recordset, as the data-access platform names them.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnwick::data {

enum class FieldType : uint8_t {
  Unknown,  // not known before the values are seen (an expression without a declared type)
  Integer,  // 32-bit integer (SQL int)
  Double,   // double precision (SQL float)
  Text,     // string (SQL nvarchar, varchar, char)
  Date,     // date (stored by the embedded database as ISO text)
  Boolean,  // bit
};

std::string_view FieldTypeName(FieldType type);

}  // namespace tarnwick::data

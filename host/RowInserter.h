// RowInserter: inserts rows into one table of the embedded database through a parameterised statement
// built once from the table and column names. The names must come from the schema, never from input.
#pragma once

#include <string>
#include <vector>

#include "platform/automation/Variant.h"
#include "platform/data/Connection.h"

namespace tarnwick::host {

class RowInserter {
 public:
  RowInserter(data::Connection& conn, const std::string& table, const std::vector<std::string>& columns);

  // Inserts one row. REQUIRES: one value per column, in the order of the columns.
  void Insert(const std::vector<automation::Variant>& values);

 private:
  data::Connection& conn_;
  std::string sql_;
};

}  // namespace tarnwick::host

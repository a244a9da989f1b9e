#include "host/RowInserter.h"

namespace tarnwick::host {

RowInserter::RowInserter(data::Connection& conn, const std::string& table,
                         const std::vector<std::string>& columns)
    : conn_(conn) {
  std::string names;
  std::string marks;
  for (const std::string& column : columns) {
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += column;
    marks += "?";
  }
  sql_ = "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
}

void RowInserter::Insert(const std::vector<automation::Variant>& values) {
  conn_.ExecuteNative(sql_, values);
}

}  // namespace tarnwick::host

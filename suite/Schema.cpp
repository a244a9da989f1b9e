#include "suite/Schema.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frame/contracts/FieldNames.h"
#include "platform/automation/Error.h"
#include "platform/automation/Object.h"
#include "platform/automation/Variant.h"

namespace tarnwick::suite {
namespace {

void AddFreeItems(std::vector<SchemaColumn>& columns, std::string_view prefix, std::string_view type) {
  for (size_t i = 1; i <= frame::field::kFreeItemCount; ++i)
    columns.push_back({std::string(prefix) + std::to_string(i), std::string(type), ""});
}

std::vector<SchemaTable> BuildTables() {
  std::vector<SchemaTable> tables;

  // Issue rows: what was issued to a subcontractor, and how much of it has been settled so far.
  SchemaTable recordoutlist{"recordoutlist",
                            {{"AutoID", "INTEGER", "PRIMARY KEY"},
                             {"cvouchtype", "TEXT", ""},
                             {"cbustype", "TEXT", ""},
                             {"ccode", "TEXT", ""},
                             {"ddate", "TEXT", "", true},
                             {"cvencode", "TEXT", ""},
                             {"cinvcode", "TEXT", ""}}};
  AddFreeItems(recordoutlist.columns, "cfree", "TEXT");
  recordoutlist.columns.insert(recordoutlist.columns.end(), {{"iquantity", "REAL", ""},
                                                             {"isquantity", "REAL", ""},
                                                             {"iunitcost", "REAL", ""},
                                                             {"iomodid", "INTEGER", ""},
                                                             {"iomomid", "INTEGER", ""}});
  tables.push_back(std::move(recordoutlist));

  SchemaTable inventory{"Inventory", {{"cinvcode", "TEXT", "PRIMARY KEY"}, {"cinvname", "TEXT", ""}}};
  AddFreeItems(inventory.columns, "bConfigFree", "INTEGER");
  tables.push_back(std::move(inventory));

  SchemaTable lines{"om_order_lines",
                    {{"iomodid", "INTEGER", "PRIMARY KEY"},
                     {"ccode", "TEXT", ""},
                     {"cvencode", "TEXT", ""},
                     {"cinvcode", "TEXT", ""}}};
  AddFreeItems(lines.columns, "cfree", "TEXT");
  lines.columns.push_back({"iquantity", "REAL", ""});
  tables.push_back(std::move(lines));

  SchemaTable materials{"om_order_materials",
                        {{"momaterialsid", "INTEGER", "PRIMARY KEY"},
                         {"iomodid", "INTEGER", "NOT NULL"},
                         {"cinvcode", "TEXT", ""}}};
  AddFreeItems(materials.columns, "cfree", "TEXT");
  materials.columns.insert(materials.columns.end(), {{"iquantity", "REAL", ""}, {"bFVQty", "INTEGER", ""}});
  tables.push_back(std::move(materials));

  SchemaTable bom{"bom_lines",
                  {{"bomlineid", "INTEGER", "PRIMARY KEY"},
                   {"parent_cinvcode", "TEXT", "NOT NULL"},
                   {"cinvcode", "TEXT", ""}}};
  AddFreeItems(bom.columns, "cfree", "TEXT");
  bom.columns.insert(bom.columns.end(), {{"qty_per", "REAL", ""},
                                         {"scrap_rate", "REAL", ""},
                                         {"dvalid_from", "TEXT", "", true},
                                         {"dvalid_to", "TEXT", "", true}});
  tables.push_back(std::move(bom));

  SchemaTable receipts{"om_receipts",
                       {{"id", "INTEGER", "PRIMARY KEY"},
                        {"ccode", "TEXT", ""},
                        {"ddate", "TEXT", "", true},
                        {"cvencode", "TEXT", ""},
                        {"iomodid", "INTEGER", ""},
                        {"cinvcode", "TEXT", ""}}};
  AddFreeItems(receipts.columns, "cfree", "TEXT");
  receipts.columns.insert(receipts.columns.end(), {{"iquantity", "REAL", ""}, {"iMaterialFee", "REAL", ""}});
  tables.push_back(std::move(receipts));

  tables.push_back({"periods",
                    {{"iperiod", "INTEGER", "PRIMARY KEY CHECK (iperiod BETWEEN 1 AND 12)"},
                     {"dbegin", "TEXT", "NOT NULL", true},
                     {"dend", "TEXT", "NOT NULL", true}}});

  return tables;
}

// The by-inventory list selects by vendor, the by-order list by order line; the material services look
// up by order line and by parent product.
std::vector<SchemaIndex> BuildIndexes() {
  return {
      {"ix_recordoutlist_cvencode", "recordoutlist", "cvencode"},
      {"ix_recordoutlist_iomodid", "recordoutlist", "iomodid"},
      {"ix_om_order_materials_iomodid", "om_order_materials", "iomodid"},
      {"ix_bom_lines_parent", "bom_lines", "parent_cinvcode"},
      {"ix_om_receipts_ddate", "om_receipts", "ddate"},
  };
}

// The declared type of a column for the engine. On the server: integer and double precision for
// INTEGER and REAL; a key numbered by the database when a row leaves it Null, as SQLite's INTEGER
// PRIMARY KEY is; text compared and ordered by its bytes (collation "C"), as SQLite compares it, whatever
// the database's own collation.
std::string TypeDeclaration(const SchemaColumn& column, data::SqlDialect dialect) {
  if (dialect == data::SqlDialect::kSqlite) return column.type;
  if (column.type == "INTEGER") {
    return column.constraint.rfind("PRIMARY KEY", 0) == 0 ? "integer GENERATED BY DEFAULT AS IDENTITY"
                                                          : "integer";
  }
  if (column.type == "REAL") return "double precision";
  return "text COLLATE \"C\"";
}

std::string ColumnDeclaration(const SchemaColumn& column, data::SqlDialect dialect) {
  std::string sql = column.name + " " + TypeDeclaration(column, dialect);
  if (!column.constraint.empty()) sql += " " + column.constraint;
  return sql + " " + ColumnCheck(column, dialect);
}

// The columns of the table that the database lacks, by name (a database made before they existed).
std::vector<const SchemaColumn*> MissingColumns(data::Connection& conn, const SchemaTable& table) {
  std::vector<std::string> present;
  auto r = conn.Dialect() == data::SqlDialect::kPostgres
               ? conn.QueryNative(
                     "SELECT column_name FROM information_schema.columns WHERE table_schema = "
                     "current_schema() AND table_name = lower(?)",
                     {automation::Variant(table.name)})
               : conn.QueryNative("SELECT name FROM pragma_table_info(?)", {automation::Variant(table.name)});
  while (r->Next()) present.emplace_back(r->GetText(0));
  std::vector<const SchemaColumn*> missing;
  for (const SchemaColumn& column : table.columns) {
    bool found = false;
    for (const std::string& name : present) found = found || automation::NameEquals(name, column.name);
    if (!found) missing.push_back(&column);
  }
  return missing;
}

std::string CreateTableSql(const SchemaTable& table, data::SqlDialect dialect) {
  std::vector<std::string> columns;
  columns.reserve(table.columns.size());
  for (const SchemaColumn& column : table.columns) {
    columns.push_back(ColumnDeclaration(column, dialect));
  }
  return fmt::format("CREATE TABLE IF NOT EXISTS {} ({})", table.name, fmt::join(columns, ", "));
}

bool IsInteger(const SchemaColumn& column) {
  return column.type == "INTEGER";
}
bool IsReal(const SchemaColumn& column) {
  return column.type == "REAL";
}

}  // namespace

std::string ColumnCheck(const SchemaColumn& column, data::SqlDialect dialect) {
  const std::string& c = column.name;
  std::string rule;
  if (dialect == data::SqlDialect::kPostgres) {
    // The server's column types hold 32-bit integers and doubles only, and its texts no NUL; what is
    // left to check is a finite double and a date that exists (to_date refuses a day past the month's).
    if (IsReal(column)) {
      rule = c + " BETWEEN -1.7976931348623157e308 AND 1.7976931348623157e308";
    } else if (column.isoDate) {
      rule = c + " ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' AND to_char(to_date(" + c +
             ", 'YYYY-MM-DD'), 'YYYY-MM-DD') = " + c;
    } else {
      return "";
    }
    return "CHECK (" + c + " IS NULL OR (" + rule + "))";
  }
  if (IsInteger(column)) {
    rule = "typeof(" + c + ") = 'integer' AND " + c + " BETWEEN -2147483648 AND 2147483647";
  } else if (IsReal(column)) {
    // An infinity lies outside every finite bound; NaN is stored as Null.
    rule = "typeof(" + c + ") IN ('integer', 'real') AND " + c +
           " BETWEEN -1.7976931348623157e308 AND 1.7976931348623157e308";
  } else if (column.isoDate) {
    // date() with a modifier answers the canonical text of the day it computes and Null for a text it
    // cannot read, so only a valid YYYY-MM-DD equals it ("2026-02-30" becomes "2026-03-02", "2026-1-5"
    // Null; without the modifier the day of month is not checked against the month).
    rule = "typeof(" + c + ") = 'text' AND date(" + c + ", '+0 days') IS " + c;
  } else {
    // Text functions stop at a NUL; as a blob the whole value is searched.
    rule = "typeof(" + c + ") = 'text' AND instr(CAST(" + c + " AS BLOB), x'00') = 0";
  }
  return "CHECK (" + c + " IS NULL OR (" + rule + "))";
}

std::string StoredValueFault(const SchemaColumn& column, const data::ResultReader& r, int index) {
  using Storage = data::ResultReader::Storage;
  const Storage storage = r.StorageOf(index);
  if (storage == Storage::Null) return "";
  auto shown = [&] {
    std::string text(r.GetText(index));
    if (text.find('\0') != std::string::npos) return std::string("a text with a NUL character");
    if (text.size() > 40) text = text.substr(0, 40) + "...";
    return "'" + text + "'";
  };
  if (IsInteger(column)) {
    if (storage != Storage::Integer) return shown() + " is not a whole number";
    const int64_t v = r.GetInt64(index);
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
      return std::to_string(v) + " is out of the 32-bit integer range";
    return "";
  }
  if (IsReal(column)) {
    if (storage == Storage::Integer) return "";
    if (storage != Storage::Real) return shown() + " is not a number";
    if (!std::isfinite(r.GetDouble(index)))
      return automation::FormatNumber(r.GetDouble(index)) + " is not a finite number";
    return "";
  }
  if (storage != Storage::Text) return "a number where a text is expected";
  const std::string_view text = r.GetText(index);
  if (text.find('\0') != std::string_view::npos) return "the text holds a NUL character";
  if (column.isoDate && !IsIsoDate(text)) return shown() + " is not a date YYYY-MM-DD";
  return "";
}

bool IsIsoDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  auto number = [&](size_t at, size_t digits) {
    int v = 0;
    for (size_t i = at; i < at + digits; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  const int year = number(0, 4);
  const int month = number(5, 2);
  const int day = number(8, 2);
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return !(month == 2 && day == 29 && !leap);
}

const std::vector<SchemaTable>& SchemaTables() {
  static const std::vector<SchemaTable> tables = BuildTables();
  return tables;
}

const SchemaTable* FindSchemaTable(std::string_view name) {
  for (const SchemaTable& table : SchemaTables()) {
    if (automation::NameEquals(table.name, name)) return &table;
  }
  return nullptr;
}

std::vector<std::string> SchemaNames() {
  std::vector<std::string> names;
  for (const SchemaTable& table : SchemaTables()) {
    names.push_back(table.name);
    for (const SchemaColumn& column : table.columns) names.push_back(column.name);
  }
  return names;
}

const std::vector<SchemaIndex>& SchemaIndexes() {
  static const std::vector<SchemaIndex> indexes = BuildIndexes();
  return indexes;
}

void CreateTables(data::Connection& conn, const std::vector<SchemaTable>& tables,
                  const std::vector<SchemaIndex>& indexes) {
  for (const SchemaTable& table : tables) {
    conn.ExecuteNative(CreateTableSql(table, conn.Dialect()), {});
    // Columns added since the table was made; only columns that may be Null are ever added.
    for (const SchemaColumn* column : MissingColumns(conn, table)) {
      conn.ExecuteNative("ALTER TABLE " + table.name + " ADD COLUMN " + column->name + " " +
                             TypeDeclaration(*column, conn.Dialect()) + " " +
                             ColumnCheck(*column, conn.Dialect()),
                         {});
    }
  }
  for (const SchemaIndex& index : indexes) {
    conn.ExecuteNative(
        "CREATE INDEX IF NOT EXISTS " + index.name + " ON " + index.table + " (" + index.columns + ")", {});
  }
}

void CreateSchema(data::Connection& conn) {
  conn.BeginTrans();
  try {
    CreateTables(conn, SchemaTables(), SchemaIndexes());
    conn.CommitTrans();
  } catch (...) {
    conn.RollbackTrans();
    throw;
  }
}

}  // namespace tarnwick::suite

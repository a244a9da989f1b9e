/*
 * Loads the rows of one CSV text into one table, inside a single write transaction. The columns
 * are first read from the live database and joined with the schema's spelling and date marks; the
 * CSV header is then matched against them. From there each record is checked and converted field
 * by field and handed to the inserter in header order. Faults found in the text, and rows the
 * database rejects, end the import as a UsageError naming the file and mostly the line and column.
 * The commit comes only after the last record, so no fault in a row reaches it.
 */
#include "host/CsvImport.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "host/CsvReader.h"
#include "host/DatabaseSchema.h"
#include "host/RowInserter.h"
#include "host/StoredDecimals.h"
#include "host/UsageError.h"
#include "host/ValidUtf8.h"
#include "platform/automation/Error.h"
#include "platform/automation/Object.h"
#include "platform/data/UnitOfWork.h"
#include "suite/Schema.h"

namespace tarnwick::host {
namespace {

using automation::Variant;

enum class Kind { Integer, Real, Text, Date };

// What the import needs to know of a column to check a field. ImportCsv keeps pointers to these,
// so the vector that holds them must not change while they are in use.
struct TargetColumn {
  std::string name;  // as the table spells it
  Kind kind = Kind::Text;
  bool required = false;
  bool storedDecimals = false;  // a quantity held to the journal's decimals (StoredDecimals.h)
};

// A column as the database declares it: its name, declared type, whether it must hold a value, whether
// the database numbers it when a row leaves it Null.
struct DeclaredColumn {
  std::string name;
  std::string type;  // upper case
  bool notNull = false;
  bool numbered = false;
};

// The cast to unsigned char matters: toupper is undefined for the negative values a plain char can
// take.
std::string Upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// Both branches yield an empty list for a table the database lacks; TableColumns turns that into
// the error.
std::vector<DeclaredColumn> DeclaredColumns(data::Connection& conn, const suite::SchemaTable& table) {
  std::vector<DeclaredColumn> declared;
  if (conn.Dialect() == data::SqlDialect::kPostgres) {
    auto r = conn.QueryNative(
        "SELECT column_name, data_type, is_nullable = 'NO', is_identity = 'YES' FROM "
        "information_schema.columns "
        "WHERE table_schema = current_schema() AND table_name = lower(?) ORDER BY ordinal_position",
        {Variant(table.name)});
    while (r->Next()) {
      DeclaredColumn c{std::string(r->GetText(0)), Upper(std::string(r->GetText(1))), r->GetInt64(2) != 0,
                       r->GetInt64(3) != 0};
      // The server folds names to lower case; the schema spells them.
      for (const suite::SchemaColumn& s : table.columns) {
        // A column the schema does not list keeps the server's spelling.
        if (automation::NameEquals(s.name, c.name)) c.name = s.name;
      }
      declared.push_back(std::move(c));
    }
    return declared;
  }
  auto r = conn.QueryNative("PRAGMA table_info(" + table.name + ")", {});
  while (r->Next()) {
    // Field 5 is 0 for a column outside the primary key and its position in the key otherwise.
    const bool primaryKey = !r->IsNull(5) && r->GetInt64(5) != 0;
    DeclaredColumn c{std::string(r->GetText(1)), r->IsNull(2) ? "" : Upper(std::string(r->GetText(2))),
                     !r->IsNull(3) && r->GetInt64(3) != 0, false};
    // An INTEGER PRIMARY KEY left Null is numbered by the database.
    c.numbered = primaryKey && c.type.find("INT") != std::string::npos;
    declared.push_back(std::move(c));
  }
  return declared;
}

// The table's columns as the database defines them; the schema adds which TEXT columns hold dates.
std::vector<TargetColumn> TableColumns(data::Connection& conn, const suite::SchemaTable& table) {
  std::vector<TargetColumn> columns;
  for (const DeclaredColumn& d : DeclaredColumns(conn, table)) {
    TargetColumn c;
    c.name = d.name;
    // Matching on fragments covers the spellings of both databases: BIGINT gives Integer, DOUBLE
    // PRECISION and NUMERIC(18,6) give Real, and whatever matches none stays Text.
    if (d.type.find("INT") != std::string::npos) {
      c.kind = Kind::Integer;
    } else if (d.type.find("REAL") != std::string::npos || d.type.find("FLOA") != std::string::npos ||
               d.type.find("DOUB") != std::string::npos || d.type.find("NUM") != std::string::npos) {
      c.kind = Kind::Real;
    }
    for (const suite::SchemaColumn& s : table.columns) {
      if (automation::NameEquals(s.name, c.name) && s.isoDate) c.kind = Kind::Date;
    }
    // A key the database numbers may be left out of the header or left empty, even when it is
    // declared NOT NULL.
    c.required = d.notNull && !d.numbered;
    // Must follow the loop above, which can still turn the kind into Date.
    c.storedDecimals = c.kind == Kind::Real && HoldsStoredDecimals(table.name, c.name);
    columns.push_back(std::move(c));
  }
  if (columns.empty())
    throw UsageError("table " + table.name + " does not exist in the database (run tarnwick init)");
  return columns;
}

// Strips blanks and tabs only. The result views the argument's characters, so these must outlive
// it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A name for the encoding of text when it plainly is not UTF-8: a UTF-16 or UTF-32 byte order mark, or
// the many NUL bytes of UTF-16 text without one; "" otherwise (invalid UTF-8 is found field by field).
std::string OtherEncoding(std::string_view text) {
  // UTF-32 is tested first because its little-endian mark begins with the UTF-16 one, FF FE. The
  // explicit length 4 keeps the NULs, at which a plain literal would end.
  if (text.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4) ||
      text.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4))
    return "the file is UTF-32 (it starts with a UTF-32 byte order mark)";
  if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")
    return "the file is UTF-16 (it starts with a UTF-16 byte order mark)";
  const std::string_view head = text.substr(0, 256);
  // UTF-16 text of Latin letters has a NUL in every other byte; a stray NUL is a field's fault, named
  // with its line and column.
  const auto nuls = static_cast<size_t>(std::count(head.begin(), head.end(), '\0'));
  // A quarter of NULs is enough: "a,b," in UTF-16 is 8 bytes with 4 NULs, and 16 >= 8. One NUL in
  // the first 10 bytes gives 4 < 10 and passes on to the field checks.
  if (head.size() >= 4 && nuls * 4 >= head.size()) return "the file holds NUL bytes, as UTF-16 text does";
  return "";
}

// The value of one field for its column; on a bad value returns false with the reason.
bool TypedValue(const TargetColumn& column, const CsvField& field, Variant& out, std::string& reason) {
  // Only an unquoted empty field means Null. A quoted one goes on to its kind: in a Text column it
  // is stored as an empty string, even where a value is required, and in a number column it is
  // refused.
  if (field.text.empty() && !field.wasQuoted) {
    if (column.required) {
      reason = "a value is required";
      return false;
    }
    out = Variant::Null();
    return true;
  }
  switch (column.kind) {
    case Kind::Integer: {
      const std::string_view t = Trim(field.text);
      int64_t v = 0;
      const char* begin = t.data();
      // from_chars accepts a minus sign but no plus sign, so the plus is stepped over here.
      if (!t.empty() && *begin == '+') ++begin;
      const auto r = std::from_chars(begin, t.data() + t.size(), v);
      // The whole text must be used up: "12x" and "1.0" stop early and are refused. For too many
      // digits from_chars still moves past them all, so such a number gets by here and is reported
      // below as out of range.
      if (t.empty() || r.ec == std::errc::invalid_argument || r.ptr != t.data() + t.size()) {
        reason = "'" + field.text + "' is not a whole number";
        return false;
      }
      // The error code has to be tested as well as v, since from_chars leaves v at 0 on overflow.
      // 2147483648 fits int64_t and is caught by the limits.
      if (r.ec == std::errc::result_out_of_range || v < std::numeric_limits<int32_t>::min() ||
          v > std::numeric_limits<int32_t>::max()) {
        reason = "'" + field.text + "' is out of the 32-bit integer range";
        return false;
      }
      out = Variant(static_cast<int32_t>(v));
      return true;
    }
    case Kind::Real: {
      const std::string_view t = Trim(field.text);
      double v = 0;
      const char* begin = t.data();
      if (!t.empty() && *begin == '+') ++begin;
      const auto r = std::from_chars(begin, t.data() + t.size(), v);
      // from_chars also reads "inf" and "nan" without an error, hence the isfinite test. Exponents
      // are accepted, so "1.5e3" is 1500; "1e999" overflows and is reported as not a number.
      if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) {
        reason = "'" + field.text + "' is not a number";
        return false;
      }
      if (column.storedDecimals) {
        // An empty fault text means the value can be held as it is.
        reason = StoredDecimalsFault(v, "'" + field.text + "'");
        if (!reason.empty()) return false;
      }
      out = Variant(v);
      return true;
    }
    case Kind::Date:
      // Unlike numbers, the date is tested and stored exactly as given, without trimming.
      if (!suite::IsIsoDate(field.text)) {
        reason = "'" + field.text + "' is not a date YYYY-MM-DD";
        return false;
      }
      out = Variant(field.text);
      return true;
    case Kind::Text:
      if (!ValidUtf8(field.text)) {
        reason = "the text is not valid UTF-8";
        return false;
      }
      // The engine's text functions stop at a NUL, so such a value would compare as a shorter one.
      if (field.text.find('\0') != std::string::npos) {
        reason = "the text holds a NUL character";
        return false;
      }
      out = Variant(field.text);
      return true;
  }
  return false;
}

}  // namespace

// Returns the number of rows inserted, 0 for a text with a header alone. The header is checked
// completely before the transaction opens.
int64_t ImportCsv(data::Connection& conn, std::string_view table, std::string_view fileName,
                  std::string_view text) {
  const suite::SchemaTable* schema = FindDatabaseTable(table);
  if (!schema) {
    std::string names;
    for (const suite::SchemaTable& t : DatabaseTables()) names += (names.empty() ? "" : ", ") + t.name;
    throw UsageError("unknown table '" + std::string(table) + "'; the tables are " + names);
  }
  const std::string file(fileName);
  const std::vector<TargetColumn> tableColumns = TableColumns(conn, *schema);

  auto at = [&](int line) { return file + ":" + std::to_string(line) + ": "; };
  // Checked on the raw bytes before any parsing, so that a wrong encoding is named as such and not
  // as an unknown column.
  if (const std::string encoding = OtherEncoding(text); !encoding.empty()) {
    throw UsageError(file + ": " + encoding +
                     "; tarnwick import reads UTF-8: convert it first, e.g. iconv -f UTF-16 -t UTF-8 " +
                     file + " > utf8.csv");
  }
  CsvReader reader(text);
  CsvRecord record;
  try {
    if (!reader.Next(record))
      throw UsageError(at(1) + "the file is empty; the first line must name the columns");
  } catch (const CsvSyntaxError& e) {
    throw UsageError(at(e.line()) + e.what());
  }

  // Parallel lists in header order: entry i of columns, names, values and a record's fields all
  // belong to the same column. The pointers lead into tableColumns.
  std::vector<const TargetColumn*> columns;
  std::vector<std::string> names;
  for (const CsvField& f : record.fields) {
    const std::string name(Trim(f.text));
    const TargetColumn* match = nullptr;
    for (const TargetColumn& c : tableColumns) {
      if (automation::NameEquals(c.name, name)) match = &c;
    }
    if (!match) {
      std::string hint;
      // To a comma reader "cinvcode;iquantity" is one single field, which is how a file with
      // another separator shows itself.
      if (record.fields.size() == 1 && name.find_first_of(";\t") != std::string::npos) {
        hint = std::string("; the fields seem separated by ") +
               (name.find(';') != std::string::npos ? "';'" : "tabs") +
               ": tarnwick import reads commas (RFC 4180), so save the file as comma-separated CSV";
      } else if (!ValidUtf8(name)) {
        hint =
            "; the header is not UTF-8 (perhaps GB18030 or Latin-1): convert the file, e.g. iconv -f GB18030 "
            "-t UTF-8";
      }
      throw UsageError(at(record.line) + "column " + name + ": no such column in table " + schema->name +
                       hint);
    }
    for (const TargetColumn* c : columns) {
      // Comparing addresses is enough, because every match points into the same vector.
      if (c == match) throw UsageError(at(record.line) + "column " + name + ": named twice in the header");
    }
    columns.push_back(match);
    names.push_back(match->name);
  }
  for (const TargetColumn& c : tableColumns) {
    // Without the column no row could supply its value, so the import stops here. Other columns
    // may be missing and are then not passed to the inserter.
    if (c.required && std::find(columns.begin(), columns.end(), &c) == columns.end()) {
      throw UsageError(at(record.line) + "column " + c.name +
                       ": the header must name it (a value is required)");
    }
  }

  RowInserter insert(conn, schema->name, names);
  int64_t rows = 0;
  data::UnitOfWork unit(conn, data::TransactionMode::kWrite);
  // Reused for every row. TypedValue sets its output whenever it returns true, so no value of the
  // previous row remains when Insert runs.
  std::vector<Variant> values(columns.size());
  for (;;) {
    try {
      // Records are parsed one at a time, so a syntax error far down the text appears after
      // earlier rows were already inserted in this transaction.
      if (!reader.Next(record)) break;
    } catch (const CsvSyntaxError& e) {
      throw UsageError(at(e.line()) + e.what());
    }
    // Also keeps the indexing below within the record. A short row is refused, not filled up with
    // Nulls.
    if (record.fields.size() != columns.size()) {
      throw UsageError(at(record.line) + std::to_string(record.fields.size()) +
                       " fields, but the header names " + std::to_string(columns.size()) + " columns");
    }
    for (size_t i = 0; i < columns.size(); ++i) {
      std::string reason;
      if (!TypedValue(*columns[i], record.fields[i], values[i], reason)) {
        throw UsageError(at(record.line) + "column " + columns[i]->name + ": " + reason);
      }
    }
    try {
      // Rules the field checks do not know, such as a unique key, come to light here; the error is
      // given the record's line.
      insert.Insert(values);
    } catch (const automation::Error& e) {
      throw UsageError(at(record.line) + "the database rejected the row: " + e.description());
    }
    ++rows;
  }
  unit.Commit();
  return rows;
}

}  // namespace tarnwick::host

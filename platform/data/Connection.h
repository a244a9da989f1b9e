// Connection: an open database session, as the data-access platform offers it. Statements are written
// for the suite's SQL Server; a connection runs them as given (the embedded SQLite connection through a
// rewrite of the T-SQL subset in use, see SqliteConnection.h). Temporary `#` tables belong to one
// connection.
// Thread-safety: apartment-bound; one statement at a time.
// Errors: a statement outside the subset raises errc::kUnsupportedSql naming the construct; an error of
// the database raises errc::kDatabaseError carrying the database's message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/Object.h"
#include "platform/automation/Variant.h"
#include "platform/data/FieldType.h"
#include "platform/data/TsqlRewrite.h"

namespace tarnwick::data {

struct ColumnInfo {
  std::string name;
  FieldType type = FieldType::Unknown;
};

// A forward-only reader over the rows of one query. The values stay valid until the next Next().
class ResultReader {
 public:
  virtual ~ResultReader() = default;
  virtual const std::vector<ColumnInfo>& Columns() const = 0;
  // Moves to the next row; false at the end.
  virtual bool Next() = 0;
  virtual bool IsNull(int column) const = 0;
  // The value as the database holds it: 64-bit integer, double or text. REQUIRES: !IsNull(column).
  enum class Storage : uint8_t { Null, Integer, Real, Text };
  virtual Storage StorageOf(int column) const = 0;
  virtual int64_t GetInt64(int column) const = 0;
  virtual double GetDouble(int column) const = 0;
  virtual std::string_view GetText(int column) const = 0;
  // The value as a Variant typed by the column (Integer as 32-bit when it fits, else double).
  virtual automation::Variant GetValue(int column) const = 0;
};

class Connection : public automation::Object {
 public:
  std::string ClassName() const override { return "Connection"; }

  // Runs a statement whose result is not kept.
  virtual void Execute(std::string_view sql) = 0;
  // Runs a query and returns a reader over its rows.
  virtual std::unique_ptr<ResultReader> Query(std::string_view sql) = 0;
  // Runs a statement the project builds itself, with its values bound to `?` placeholders (never
  // spliced into the text). Native SQL of the engine, not T-SQL.
  virtual void ExecuteNative(std::string_view sql, const std::vector<automation::Variant>& params) = 0;
  virtual std::unique_ptr<ResultReader> QueryNative(std::string_view sql,
                                                    const std::vector<automation::Variant>& params) = 0;

  // The engine the native statements are written for. Statements the project builds keep to what both
  // engines read alike; where they cannot (the schema's declarations), they ask this.
  virtual SqlDialect Dialect() const { return SqlDialect::kSqlite; }

  virtual void BeginTrans() = 0;
  virtual void CommitTrans() = 0;
  virtual void RollbackTrans() = 0;
};

using ConnectionRef = std::shared_ptr<Connection>;

}  // namespace tarnwick::data

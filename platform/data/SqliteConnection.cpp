#include "platform/data/SqliteConnection.h"

#include <sqlite3.h>

#include <limits>
#include <string>
#include <utility>

#include "platform/automation/Error.h"
#include "platform/data/TsqlRewrite.h"

namespace tarnwick::data {
namespace {

using automation::Error;
using automation::Variant;
using automation::VarType;
namespace errc = automation::errc;

constexpr const char* kSource = "SqliteConnection";

bool IsMemory(const std::string& path) {
  return path.empty() || path == ":memory:" || path.rfind("file::memory:", 0) == 0;
}

// A CREATE TABLE or CREATE [UNIQUE] INDEX statement as sqlite_master keeps it, made to create the same
// object in the temp schema; "" when the text has another form.
std::string InTempSchema(const std::string& sql) {
  static constexpr std::pair<const char*, const char*> kForms[] = {
      {"CREATE TABLE ", "CREATE TEMP TABLE "},
      {"CREATE INDEX ", "CREATE INDEX temp."},
      {"CREATE UNIQUE INDEX ", "CREATE UNIQUE INDEX temp."},
  };
  for (const auto& [from, to] : kForms) {
    const std::string prefix(from);
    if (sql.size() > prefix.size() &&
        sqlite3_strnicmp(sql.c_str(), from, static_cast<int>(prefix.size())) == 0)
      return to + sql.substr(prefix.size());
  }
  return "";
}
constexpr size_t kStatementCacheCapacity = 64;

struct Finalizer {
  void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

FieldType TypeOfDeclared(const char* declared) {
  if (declared == nullptr) return FieldType::Unknown;
  std::string t(declared);
  for (char& c : t) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  auto has = [&t](const char* word) { return t.find(word) != std::string::npos; };
  // "NUM" alone is what a table made by select ... into declares for any expression of numeric
  // affinity; ISO date texts copied from a column declared DATE get it too.
  if (t.empty() || t == "NUM") return FieldType::Unknown;
  if (has("BIT") || has("BOOL")) return FieldType::Boolean;
  if (has("INT")) return FieldType::Integer;
  if (has("CHAR") || has("TEXT") || has("CLOB")) return FieldType::Text;
  if (has("DATE") || has("TIME")) return FieldType::Date;
  if (has("REAL") || has("FLOA") || has("DOUB") || has("NUM") || has("DEC") || has("MONEY")) {
    return FieldType::Double;
  }
  return FieldType::Unknown;
}

ResultReader::Storage StorageOfType(int type) {
  switch (type) {
    case SQLITE_NULL:
      return ResultReader::Storage::Null;
    case SQLITE_INTEGER:
      return ResultReader::Storage::Integer;
    case SQLITE_FLOAT:
      return ResultReader::Storage::Real;
    default:
      return ResultReader::Storage::Text;  // text, and blobs read as their bytes
  }
}

Variant IntegerVariant(int64_t value) {
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
    return Variant(static_cast<int32_t>(value));
  }
  return Variant(static_cast<double>(value));
}

int BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int Bind(sqlite3_stmt* stmt, int index, const Variant& value) {
  switch (value.type()) {
    case VarType::Empty:
    case VarType::Null:
      return sqlite3_bind_null(stmt, index);
    case VarType::Boolean:
      return sqlite3_bind_int(stmt, index, value.AsBool() ? 1 : 0);
    case VarType::Int16:
    case VarType::Int32:
      return sqlite3_bind_int(stmt, index, value.ToInt32());
    case VarType::Double:
      return sqlite3_bind_double(stmt, index, value.AsDouble());
    case VarType::String:
      return BindText(stmt, index, value.AsString());
    case VarType::Date:
      return BindText(stmt, index, automation::DateSerialToText(value.AsDateSerial()));
    case VarType::Object:
      break;
  }
  automation::Raise(errc::kTypeMismatch, kSource, "an object cannot be bound to a statement");
}

}  // namespace

class SqliteConnection::Reader final : public ResultReader {
 public:
  // Owns stmt; gives it back to the connection's cache under cacheKey at its end (finalizes it when the
  // key is empty).
  Reader(std::shared_ptr<SqliteConnection> conn, sqlite3_stmt* stmt, std::string cacheKey)
      : conn_(std::move(conn)), stmt_(stmt), cacheKey_(std::move(cacheKey)) {}

  ~Reader() override {
    if (cacheKey_.empty()) {
      sqlite3_finalize(stmt_);
    } else {
      conn_->cache_.Give(cacheKey_, stmt_);
    }
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Runs the statement up to its first row, so that its errors surface in the call that runs it. The
  // columns are read after that step: a kept statement whose tables changed is compiled again by it.
  void Start() {
    pendingRow_ = Step();
    ReadColumns();
  }

  // Runs the statement to its end.
  void Drain() {
    while (Step()) {
    }
  }

  const std::vector<ColumnInfo>& Columns() const override { return columns_; }
  sqlite3_stmt* Handle() const { return stmt_; }

  bool Next() override {
    if (pendingRow_) {
      pendingRow_ = false;
      onRow_ = true;
      return true;
    }
    onRow_ = Step();
    return onRow_;
  }

  bool IsNull(int column) const override { return storage_[Checked(column)] == Storage::Null; }
  Storage StorageOf(int column) const override { return storage_[Checked(column)]; }
  int64_t GetInt64(int column) const override { return sqlite3_column_int64(stmt_, Checked(column)); }
  double GetDouble(int column) const override { return sqlite3_column_double(stmt_, Checked(column)); }

  std::string_view GetText(int column) const override {
    const int c = Checked(column);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
    if (text == nullptr) return {};
    return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, c)));
  }

  Variant GetValue(int column) const override {
    const int c = Checked(column);
    const Storage storage = storage_[c];
    if (storage == Storage::Null) return Variant::Null();
    const bool numeric = storage == Storage::Integer || storage == Storage::Real;
    switch (columns_[c].type) {
      case FieldType::Boolean:
        if (numeric) return Variant(sqlite3_column_double(stmt_, c) != 0);
        break;
      case FieldType::Double:
        if (numeric) return Variant(sqlite3_column_double(stmt_, c));
        break;
      case FieldType::Text:
      case FieldType::Date:
        return Variant(GetText(c));
      case FieldType::Integer:
      case FieldType::Unknown:
        break;
    }
    switch (storage) {
      case Storage::Integer:
        return IntegerVariant(sqlite3_column_int64(stmt_, c));
      case Storage::Real:
        return Variant(sqlite3_column_double(stmt_, c));
      default:
        return Variant(GetText(c));
    }
  }

 private:
  void ReadColumns() {
    const int count = sqlite3_column_count(stmt_);
    columns_.clear();
    columns_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const char* name = sqlite3_column_name(stmt_, i);
      columns_.push_back({name != nullptr ? name : "", TypeOfDeclared(sqlite3_column_decltype(stmt_, i))});
    }
    if (storage_.size() != columns_.size()) {
      storage_.assign(columns_.size(), Storage::Null);
      if (pendingRow_) ReadStorage();
    }
  }

  void ReadStorage() {
    for (size_t i = 0; i < storage_.size(); ++i) {
      // Kept per row: SQLite's own type answer is undefined once a value was read as another type.
      storage_[i] = StorageOfType(sqlite3_column_type(stmt_, static_cast<int>(i)));
    }
  }

  // True on a row; false at the end, where the statement is reset so that it holds no lock.
  bool Step() {
    if (done_) return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
      ReadStorage();
      return true;
    }
    done_ = true;  // a reset statement would run again from its start
    sqlite3_reset(stmt_);
    if (rc != SQLITE_DONE) conn_->check(rc);
    return false;
  }

  int Checked(int column) const {
    if (!onRow_) automation::Raise(errc::kNoCurrentRecord, kSource);
    if (column < 0 || static_cast<size_t>(column) >= columns_.size())
      automation::Raise(errc::kItemNotFound, kSource);
    return column;
  }

  std::shared_ptr<SqliteConnection> conn_;  // keeps the database open while the reader lives
  sqlite3_stmt* stmt_;
  std::string cacheKey_;
  std::vector<ColumnInfo> columns_;
  std::vector<Storage> storage_;  // of the current row
  bool pendingRow_ = false;       // Start() stepped onto the first row; Next() has not yet shown it
  bool onRow_ = false;
  bool done_ = false;
};

void SqliteConnection::Closer::operator()(sqlite3* db) const noexcept {
  sqlite3_close_v2(db);
}

SqliteConnection::SqliteConnection(sqlite3* db, std::string path)
    : db_(db), path_(std::move(path)), cache_(kStatementCacheCapacity) {}

SqliteConnection::~SqliteConnection() = default;

std::shared_ptr<SqliteConnection> SqliteConnection::Open(std::string_view path) {
  // The engine reads the name up to its first NUL: "a.db\0x" would open a.db.
  if (path.find('\0') != std::string_view::npos) {
    automation::Raise(errc::kArgumentsWrong, kSource, "a database path cannot hold a NUL character");
  }
  const std::string file(path);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, Closer> db(raw);
  if (rc != SQLITE_OK) {
    const std::string message = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    throw Error(errc::kDatabaseError, kSource, message + " (" + file + ")");
  }
  sqlite3_extended_result_codes(raw, 1);
  // A "name" that matches no column is an error, as in T-SQL, not a string literal.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  auto conn = std::shared_ptr<SqliteConnection>(new SqliteConnection(db.release(), file));
  conn->SetBusyTimeout(conn->busyTimeout_);
  // Readers beside one writer; the mode is kept in the file, so this changes something only once.
  if (!IsMemory(file)) conn->Exec("PRAGMA journal_mode=WAL");
  return conn;
}

void SqliteConnection::check(int rc) const {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  const std::string message = sqlite3_errmsg(db_.get());
  if (rc == SQLITE_BUSY_SNAPSHOT) {
    // A read snapshot that tried to write after another session committed: only a retry from the start
    // sees the newer state.
    throw Error(errc::kTransactionConflict, kSource,
                "database " + path_ + " was changed by another session since this transaction began (" +
                    message + ")");
  }
  if ((rc & 0xff) == SQLITE_BUSY) {
    throw Error(errc::kDatabaseBusy, kSource,
                "database " + path_ + " is locked by another session; gave up after " +
                    std::to_string(busyTimeout_.count()) + " ms (" + message + ")");
  }
  switch (rc & 0xff) {
    // The file itself fails, whatever the statement: nothing more can be written to it now.
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
      throw Error(errc::kDatabaseFailure, kSource, "database " + path_ + ": " + message);
    default:
      break;
  }
  throw Error(errc::kDatabaseError, kSource, message);
}

std::unique_ptr<SqliteConnection::Reader> SqliteConnection::Prepare(std::string_view sql,
                                                                    const std::vector<Variant>* params) {
  if (sql.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    automation::Raise(errc::kArgumentsWrong, kSource, "statement too long");
  }
  // The engine stops reading a statement at a NUL, so whatever follows one would be dropped unseen.
  if (sql.find('\0') != std::string_view::npos) {
    automation::Raise(errc::kArgumentsWrong, kSource, "a statement cannot hold a NUL character");
  }
  ++statementCount_;
  auto self = std::static_pointer_cast<SqliteConnection>(shared_from_this());
  // A kept statement was checked to be one statement when it was first compiled.
  sqlite3_stmt* kept = cache_.Take(sql);
  std::unique_ptr<Reader> reader;
  if (kept != nullptr) {
    reader = std::make_unique<Reader>(std::move(self), kept, std::string(sql));
  } else {
    ++prepareCount_;
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const bool keep = cache_.Capacity() > 0;
    const int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                                      keep ? SQLITE_PREPARE_PERSISTENT : 0, &raw, &tail);
    Statement stmt(raw);
    check(rc);
    if (!stmt) automation::Raise(errc::kArgumentsWrong, kSource, "empty statement");

    const char* end = sql.data() + sql.size();
    if (tail != nullptr && tail < end) {
      sqlite3_stmt* rest = nullptr;
      const int restRc = sqlite3_prepare_v2(db_.get(), tail, static_cast<int>(end - tail), &rest, nullptr);
      Statement second(rest);
      if (restRc != SQLITE_OK || second) {
        automation::Raise(errc::kArgumentsWrong, kSource, "more than one statement in one call");
      }
    }
    reader =
        std::make_unique<Reader>(std::move(self), stmt.release(), keep ? std::string(sql) : std::string());
  }

  sqlite3_stmt* stmt = reader->Handle();
  const int expected = sqlite3_bind_parameter_count(stmt);
  const size_t given = params != nullptr ? params->size() : 0;
  if (static_cast<size_t>(expected) != given) {
    automation::Raise(
        errc::kArgumentsWrong, kSource,
        "the statement takes " + std::to_string(expected) + " values, " + std::to_string(given) + " given");
  }
  for (size_t i = 0; i < given; ++i) check(Bind(stmt, static_cast<int>(i + 1), (*params)[i]));
  return reader;
}

void SqliteConnection::SetStatementCacheCapacity(size_t capacity) {
  cache_.SetCapacity(capacity);
}

size_t SqliteConnection::StatementCacheCapacity() const {
  return cache_.Capacity();
}

void SqliteConnection::Execute(std::string_view sql) {
  Prepare(RewriteTsql(sql), nullptr)->Drain();
}

std::unique_ptr<ResultReader> SqliteConnection::Query(std::string_view sql) {
  auto reader = Prepare(RewriteTsql(sql), nullptr);
  reader->Start();
  return reader;
}

void SqliteConnection::ExecuteNative(std::string_view sql, const std::vector<Variant>& params) {
  Prepare(sql, &params)->Drain();
}

std::unique_ptr<ResultReader> SqliteConnection::QueryNative(std::string_view sql,
                                                            const std::vector<Variant>& params) {
  auto reader = Prepare(sql, &params);
  reader->Start();
  return reader;
}

void SqliteConnection::Exec(const char* sql) {
  check(sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr));
}

void SqliteConnection::BeginTransaction(TransactionMode mode) {
  if (InTransaction()) {
    throw Error(errc::kDatabaseError, kSource, "cannot start a transaction within a transaction");
  }
  if (mode == TransactionMode::kWrite) {
    Exec("BEGIN IMMEDIATE");
    return;
  }
  Exec("BEGIN DEFERRED");
  try {
    // The snapshot of a WAL reader is fixed by its first read, not by BEGIN.
    Exec("SELECT count(*) FROM main.sqlite_master");
  } catch (...) {
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void SqliteConnection::BeginTrans() {
  BeginTransaction(TransactionMode::kWrite);
}

void SqliteConnection::CommitTrans() {
  if (!shadows_.empty()) {
    // A shadow must not outlive its transaction: once committed, the temp copy would hide the table for
    // the rest of the session.
    for (const std::string& name : shadows_) Exec(("DROP TABLE temp.\"" + name + "\"").c_str());
    shadows_.clear();
  }
  Exec("COMMIT");
}

void SqliteConnection::RollbackTrans() {
  const int rc = sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  // Creating the copies is rolled back with the transaction; dropping what may be left is for the case
  // where SQLite ended the transaction itself before (after an I/O error, say).
  DropShadows();
  check(rc);
}

bool SqliteConnection::InTransaction() const {
  return sqlite3_get_autocommit(db_.get()) == 0;
}

void SqliteConnection::SetBusyTimeout(std::chrono::milliseconds timeout) {
  if (timeout.count() <= 0 || timeout.count() > std::numeric_limits<int>::max()) {
    automation::Raise(errc::kArgumentsWrong, kSource,
                      "the busy timeout must be between 1 and " +
                          std::to_string(std::numeric_limits<int>::max()) + " ms, not " +
                          std::to_string(timeout.count()));
  }
  check(sqlite3_busy_timeout(db_.get(), static_cast<int>(timeout.count())));
  busyTimeout_ = timeout;
}

void SqliteConnection::ShadowTable(std::string_view table) {
  if (!InTransaction())
    automation::Raise(errc::kArgumentsWrong, kSource, "a shadow table needs a transaction");
  std::string name;
  std::vector<std::string> statements;
  {
    auto r = QueryNative(
        "SELECT type, name, sql FROM main.sqlite_master WHERE tbl_name = ? COLLATE NOCASE AND sql IS NOT "
        "NULL "
        "ORDER BY type = 'index', name",
        {Variant(std::string(table))});
    while (r->Next()) {
      const std::string type(r->GetText(0));
      if (type == "table") name = std::string(r->GetText(1));
      if (type != "table" && type != "index") continue;
      const std::string sql = InTempSchema(std::string(r->GetText(2)));
      if (sql.empty()) {
        automation::Raise(errc::kUnsupportedSql, kSource,
                          "cannot shadow " + std::string(table) + ": " + std::string(r->GetText(2)));
      }
      statements.push_back(sql);
    }
  }
  if (name.empty()) {
    throw Error(errc::kDatabaseError, kSource, "no such table: " + std::string(table));
  }
  for (const std::string& existing : shadows_) {
    if (sqlite3_stricmp(existing.c_str(), name.c_str()) == 0) {
      automation::Raise(errc::kArgumentsWrong, kSource, name + " is shadowed already");
    }
  }
  const std::string quoted = "\"" + name + "\"";
  ExecuteNative(statements.front(), {});
  shadows_.push_back(name);
  ExecuteNative("INSERT INTO temp." + quoted + " SELECT * FROM main." + quoted, {});
  for (size_t i = 1; i < statements.size(); ++i) ExecuteNative(statements[i], {});
}

void SqliteConnection::DropShadows() noexcept {
  for (const std::string& name : shadows_) {
    sqlite3_exec(db_.get(), ("DROP TABLE IF EXISTS temp.\"" + name + "\"").c_str(), nullptr, nullptr,
                 nullptr);
  }
  shadows_.clear();
}

}  // namespace tarnwick::data

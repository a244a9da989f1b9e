#include "platform/data/SqliteConnection.h"

#include <sqlite3.h>

#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "platform/automation/Error.h"
#include "platform/data/LiteralParameters.h"
#include "platform/data/SqliteText.h"
#include "platform/data/StatementCache.h"
#include "platform/data/TsqlRewrite.h"

namespace tarnwick::data {
namespace {

using automation::Error;
using automation::Variant;
using automation::VarType;
namespace errc = automation::errc;

constexpr const char* kSource = "SqliteConnection";
// How often reading is reported: every this many rows (a power of two), and every this many steps of
// SQLite's machine.
constexpr int64_t kProgressRows = 16384;
constexpr int kProgressSteps = 4 << 20;

// How many shapes of fill tables a connection keeps (a host fills one or two tables over and over).
constexpr size_t kKeptShapes = 16;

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

// Whether an action SQLite's authorizer reports while it compiles a statement changes a table, an index
// or the schema of the database named (nullptr: none named, taken as one that may).
bool WritesDatabase(int action, const char* arg1, const char* database, const char* name) {
  switch (action) {
    case SQLITE_READ:
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
    case SQLITE_PRAGMA:
    case SQLITE_RECURSIVE:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return false;
    case SQLITE_ALTER_TABLE:
      database = arg1;  // ALTER TABLE names the database first, the table second
      break;
    default:
      break;
  }
  return database == nullptr || sqlite3_stricmp(database, name) == 0;
}

}  // namespace

class SqliteConnection::Reader final : public ResultReader {
 public:
  // Owns stmt; gives it back to the connection's cache under cacheKey at its end (finalizes it when the
  // key is empty). writes: the statement writes a table of main or temp (see ContentStamp).
  Reader(std::shared_ptr<SqliteConnection> conn, sqlite3_stmt* stmt, std::string cacheKey, bool writes)
      : conn_(std::move(conn)), stmt_(stmt), cacheKey_(std::move(cacheKey)), writes_(writes) {}

  ~Reader() override {
    if (cacheKey_.empty()) {
      sqlite3_finalize(stmt_);
    } else {
      conn_->cache_->Give(cacheKey_, stmt_, writes_);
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
  // Names and types to report instead of the statement's own. REQUIRES: as many columns.
  void ReportColumns(std::vector<ColumnInfo> columns) { columns_ = std::move(columns); }

  bool Next() override {
    if (pendingRow_) {
      pendingRow_ = false;
      onRow_ = true;
      return true;
    }
    onRow_ = Step();
    return onRow_;
  }

  bool IsNull(int column) const override { return StorageOf(column) == Storage::Null; }
  Storage StorageOf(int column) const override {
    const int c = Checked(column);
    return RowStorage()[static_cast<size_t>(c)];
  }
  int64_t GetInt64(int column) const override {
    const int c = Checked(column);
    RowStorage();
    return sqlite3_column_int64(stmt_, c);
  }
  double GetDouble(int column) const override {
    const int c = Checked(column);
    RowStorage();
    return sqlite3_column_double(stmt_, c);
  }

  std::string_view GetText(int column) const override {
    const int c = Checked(column);
    RowStorage();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
    if (text == nullptr) return {};
    return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, c)));
  }

  Variant GetValue(int column) const override {
    const int c = Checked(column);
    const Storage storage = RowStorage()[c];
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

  // Each cell's type and value from one look-up of the cell (sqlite3_column_value), where the calls one
  // by one look it up twice and check for a failed allocation after each.
  void ReadRow(std::span<StoredValue> values) const override {
    if (!onRow_) automation::Raise(errc::kNoCurrentRecord, kSource);
    if (values.size() > columns_.size()) automation::Raise(errc::kItemNotFound, kSource);
    // Types read before (by StorageOf, say) stay the row's: a value read since as another type has
    // changed what SQLite would answer now.
    const bool known = storageRead_;
    for (size_t i = 0; i < values.size(); ++i) {
      sqlite3_value* cell = sqlite3_column_value(stmt_, static_cast<int>(i));
      if (!known) storage_[i] = StorageOfType(sqlite3_value_type(cell));
      StoredValue& value = values[i];
      value.storage = storage_[i];
      switch (value.storage) {
        case Storage::Null:
          break;
        case Storage::Integer:
          value.integer = sqlite3_value_int64(cell);
          break;
        case Storage::Real:
          value.real = sqlite3_value_double(cell);
          break;
        case Storage::Text: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(cell));
          value.text = text == nullptr
                           ? std::string_view()
                           : std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(cell)));
          break;
        }
      }
    }
    // A text read converts a number cell in place; what the calls one by one would answer for the
    // columns not read is still to be asked.
    if (!known && values.size() < storage_.size()) {
      for (size_t i = values.size(); i < storage_.size(); ++i)
        storage_[i] = StorageOfType(sqlite3_column_type(stmt_, static_cast<int>(i)));
    }
    storageRead_ = true;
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
      storageRead_ = false;
    }
  }

  // The storage of the current row's cells, read at the first question about the row and kept for it:
  // SQLite's own type answer is undefined once a value was read as another type, so every read of a
  // value asks for the types first.
  const std::vector<Storage>& RowStorage() const {
    if (!storageRead_) [[unlikely]] {
      for (size_t i = 0; i < storage_.size(); ++i)
        storage_[i] = StorageOfType(sqlite3_column_type(stmt_, static_cast<int>(i)));
      storageRead_ = true;
    }
    return storage_;
  }

  // True on a row; false at the end, where the statement is reset so that it holds no lock.
  bool Step() {
    if (done_) return false;
    // Counted before the run, which may change rows and then fail.
    if (!started_) {
      started_ = true;
      if (writes_) ++conn_->ownWrites_;
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
      storageRead_ = false;
      if (conn_->progress_ && (++conn_->rowsRead_ & (kProgressRows - 1)) == 0)
        conn_->progress_(conn_->rowsRead_);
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
  bool writes_;
  bool started_ = false;
  std::vector<ColumnInfo> columns_;
  mutable std::vector<Storage> storage_;  // of the current row, once storageRead_
  mutable bool storageRead_ = false;
  bool pendingRow_ = false;  // Start() stepped onto the first row; Next() has not yet shown it
  bool onRow_ = false;
  bool done_ = false;
};

void SqliteConnection::Closer::operator()(sqlite3* db) const noexcept {
  sqlite3_close_v2(db);
}

SqliteConnection::SqliteConnection(sqlite3* db, std::string path)
    : db_(db), path_(std::move(path)), cache_(std::make_unique<StatementCache>(kStatementCacheCapacity)) {}

SqliteConnection::~SqliteConnection() = default;

std::shared_ptr<SqliteConnection> SqliteConnection::Open(std::string_view path) {
  // The engine reads the name up to its first NUL: "a.db\0x" would open a.db.
  if (path.find('\0') != std::string_view::npos) {
    automation::Raise(errc::kArgumentsWrong, kSource, "a database path cannot hold a NUL character");
  }
  // SQLite counts every allocation of every connection under one process-wide mutex unless told not to
  // before it starts; connections on threads of their own would queue on it at each allocation. Nothing
  // here reads the counts. Too late once the library has started (it then answers SQLITE_MISUSE).
  static std::once_flag uncounted;
  std::call_once(uncounted, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  const std::string file(path);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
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
  // Called at every compilation (also SQLite's own, of a kept statement whose tables changed, and those
  // of sqlite3_exec): a statement that writes main or temp counts as a change of the connection's own.
  sqlite3_set_authorizer(
      conn->db_.get(),
      [](void* self, int action, const char* arg1, const char*, const char* database, const char*) {
        if (WritesDatabase(action, arg1, database, "main") || WritesDatabase(action, arg1, database, "temp"))
          ++static_cast<SqliteConnection*>(self)->ownWrites_;
        return SQLITE_OK;
      },
      conn.get());
  conn->SetBusyTimeout(conn->busyTimeout_);
  // Readers beside one writer; the mode is kept in the file, so this changes something only once.
  if (!IsMemory(file)) {
    conn->Exec("PRAGMA journal_mode=WAL");
    conn->SetCommitDurability(CommitDurability::kNormal);
  }
  // After the journal mode, which a PRAGMA without a schema sets on every attached database.
  conn->Exec((std::string("ATTACH DATABASE ':memory:' AS ") + kSessionSchema).c_str());
  return conn;
}

void SqliteConnection::ObserveStatements(StatementObserver observer) {
  observer_ = std::move(observer);
  if (!observer_) {
    sqlite3_trace_v2(db_.get(), 0, nullptr, nullptr);
    return;
  }
  sqlite3_trace_v2(
      db_.get(), SQLITE_TRACE_STMT,
      [](unsigned, void* self, void* statement, void* text) {
        // A trigger's statements come as a comment naming the trigger: the statement itself was seen.
        if (std::string_view(static_cast<const char*>(text)).substr(0, 2) == "--") return 0;
        auto* stmt = static_cast<sqlite3_stmt*>(statement);
        const std::unique_ptr<char, decltype(&sqlite3_free)> expanded(sqlite3_expanded_sql(stmt),
                                                                      sqlite3_free);
        const char* sql = sqlite3_sql(stmt);
        try {
          static_cast<SqliteConnection*>(self)->observer_(sql != nullptr ? sql : "",
                                                          expanded ? expanded.get() : "");
        } catch (...) {
          // Nothing can pass through SQLite: an observer that fails misses the statement.
        }
        return 0;
      },
      this);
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

std::unique_ptr<SqliteConnection::Reader> SqliteConnection::Compile(std::string_view sql) {
  auto self = std::static_pointer_cast<SqliteConnection>(shared_from_this());
  // A kept statement was checked to be one statement when it was first compiled.
  bool keptWrites = false;
  sqlite3_stmt* kept = cache_->Take(sql, &keptWrites);
  if (kept != nullptr) return std::make_unique<Reader>(std::move(self), kept, std::string(sql), keptWrites);
  ++prepareCount_;
  // The authorizer counts each write of main or temp the statement holds.
  const uint64_t writesBefore = ownWrites_;
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const bool keep = cache_->Capacity() > 0;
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
  const bool writes = ownWrites_ != writesBefore;
  return std::make_unique<Reader>(std::move(self), stmt.release(), keep ? std::string(sql) : std::string(),
                                  writes);
}

std::unique_ptr<SqliteConnection::Reader> SqliteConnection::CompileWithLiteralsBound(std::string_view sql) {
  std::optional<ParameterizedStatement> lifted = ParameterizeLiterals(sql);
  if (!lifted) return nullptr;
  std::unique_ptr<Reader> reader;
  try {
    reader = Compile(lifted->text);
  } catch (const Error&) {
    return nullptr;  // the text as it stands raises its own error, which quotes its own literals
  }
  sqlite3_stmt* stmt = reader->Handle();
  if (static_cast<size_t>(sqlite3_bind_parameter_count(stmt)) != lifted->values.size()) return nullptr;
  for (size_t i = 0; i < lifted->values.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    const LiteralValue& value = lifted->values[i];
    int rc = SQLITE_OK;
    if (const auto* integer = std::get_if<int64_t>(&value)) {
      rc = sqlite3_bind_int64(stmt, index, *integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
      rc = sqlite3_bind_double(stmt, index, *real);
    } else {
      rc = BindText(stmt, index, std::get<std::string>(value));
    }
    if (rc != SQLITE_OK) return nullptr;
  }
  return reader;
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
  if (params == nullptr && bindLiterals_) {
    if (auto reader = CompileWithLiteralsBound(sql)) return reader;
  }
  std::unique_ptr<Reader> reader = Compile(sql);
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
  cache_->SetCapacity(capacity);
}

size_t SqliteConnection::StatementCacheCapacity() const {
  return cache_->Capacity();
}

void SqliteConnection::Execute(std::string_view tsql) {
  const std::string sql = RewriteTsql(tsql);
  ++statementCount_;
  if (pending_) {
    if (IsDropOf(sql, pending_->table)) {
      DropPending(sql);
      return;
    }
    WritePending();
  }
  if (deferFills_ && DeferFill(sql)) return;
  Prepare(sql, nullptr)->Drain();
}

std::unique_ptr<ResultReader> SqliteConnection::Query(std::string_view tsql) {
  const std::string sql = RewriteTsql(tsql);
  ++statementCount_;
  if (pending_) {
    if (auto reader = ReadPending(sql)) return reader;
    WritePending();
  }
  auto reader = Prepare(sql, nullptr);
  reader->Start();
  return reader;
}

int64_t SqliteConnection::ExecuteNative(std::string_view sql, const std::vector<Variant>& params) {
  ++statementCount_;
  if (pending_) WritePending();
  const int64_t before = sqlite3_total_changes64(db_.get());
  Prepare(sql, &params)->Drain();
  // SQLite keeps the count of the last statement that changed rows until another one does.
  return sqlite3_total_changes64(db_.get()) == before ? 0 : sqlite3_changes64(db_.get());
}

std::unique_ptr<ResultReader> SqliteConnection::QueryNative(std::string_view sql,
                                                            const std::vector<Variant>& params) {
  ++statementCount_;
  if (pending_) WritePending();
  auto reader = Prepare(sql, &params);
  reader->Start();
  return reader;
}

void SqliteConnection::SetDeferredFills(bool on) {
  if (!on && pending_) WritePending();
  deferFills_ = on;
}

bool SqliteConnection::DeferFill(const std::string& sql) {
  std::optional<OrderedFill> fill = ParseOrderedFill(sql);
  if (!fill) return false;
  // Outside a transaction the rows are read later than the fill would have read them: a transaction of
  // the connection's own, ended with the table's drop, keeps the fill's moment.
  const bool own = sqlite3_get_autocommit(db_.get()) != 0;
  if (own) Exec("begin");
  const FillShape* unmade = nullptr;
  try {
    // The schema versions are read first: that read fixes the moment of a transaction just begun.
    std::string key;
    int64_t mainVersion = 0;
    int64_t tempVersion = 0;
    unmade = KeptShape(*fill, key, mainVersion, tempVersion);
    if (unmade == nullptr) {
      // The table made empty, with the columns and types of the full one; the errors of the statement
      // (a missing column, a table that exists) surface here, as they would from the fill.
      Prepare(sql + " limit 0", nullptr)->Drain();
      if (!key.empty()) {
        // Kept for the next fill of the same form: its table can then stay unmade until its rows are
        // needed, and a fill that is only read and dropped changes no schema, which would make SQLite
        // compile again every statement that reads the session database.
        FillShape shape{mainVersion, tempVersion, {}, {}};
        {
          const std::vector<Variant> name = {Variant(fill->name)};
          auto r = Prepare("select sql from " + std::string(kSessionSchema) +
                               ".sqlite_master where type = 'table' and name = ? collate nocase",
                           &name);
          r->Start();
          constexpr std::string_view kCreate = "CREATE TABLE ";
          if (r->Next() && r->StorageOf(0) == ResultReader::Storage::Text &&
              r->GetText(0).starts_with(kCreate)) {
            shape.create = std::string(kCreate) + kSessionSchema + "." +
                           std::string(r->GetText(0).substr(kCreate.size()));
          }
        }
        auto r = Prepare("select * from " + fill->table, nullptr);
        r->Start();
        shape.columns = r->Columns();
        if (!shape.create.empty()) {
          if (shapes_.size() >= kKeptShapes) shapes_.clear();
          shapes_[key] = std::move(shape);
        }
      }
    }
  } catch (...) {
    if (own) sqlite3_exec(db_.get(), "rollback", nullptr, nullptr, nullptr);
    throw;
  }
  pending_ =
      PendingFill{std::move(fill->table), std::move(fill->query), std::move(fill->ordering), own, unmade};
  return true;
}

const SqliteConnection::FillShape* SqliteConnection::KeptShape(const OrderedFill& fill, std::string& key,
                                                               int64_t& mainVersion, int64_t& tempVersion) {
  key.clear();
  // A query that reads session tables would see their schema change with every fill; such a fill is
  // made as it stands.
  if (fill.query.find(std::string(kSessionSchema) + ".") != std::string::npos) return nullptr;
  // The columns and their types follow from the select list and the tables read, never from the values
  // the conditions compare with.
  const std::optional<ParameterizedStatement> lifted = ParameterizeLiterals(fill.query);
  key = fill.table + '\n' + (lifted ? lifted->text : fill.query);
  mainVersion = PragmaInteger("pragma main.schema_version");
  tempVersion = PragmaInteger("pragma temp.schema_version");
  const auto it = shapes_.find(key);
  if (it == shapes_.end() || it->second.mainVersion != mainVersion || it->second.tempVersion != tempVersion)
    return nullptr;
  // The fill would fail on a table of that name: made as it stands, it raises that error.
  if (SessionTableExists(fill.name)) return nullptr;
  return &it->second;
}

bool SqliteConnection::SessionTableExists(const std::string& table) {
  const std::vector<Variant> name = {Variant(table)};
  auto r = Prepare(
      "select count(*) from " + std::string(kSessionSchema) + ".sqlite_master where name = ? collate nocase",
      &name);
  r->Start();
  return r->Next() && r->GetInt64(0) > 0;
}

int64_t SqliteConnection::PragmaInteger(const char* sql) {
  auto r = Compile(sql);
  r->Start();
  return r->Next() ? r->GetInt64(0) : 0;
}

std::unique_ptr<ResultReader> SqliteConnection::ReadPending(const std::string& sql) {
  const std::optional<TableRead> read = ParseTableRead(sql, pending_->table);
  if (!read) return nullptr;

  // The table's own columns, from the empty table or the shape of the one not made.
  std::vector<ColumnInfo> columns;
  if (pending_->unmade != nullptr) {
    columns = pending_->unmade->columns;
  } else {
    auto shape = Prepare("select * from " + pending_->table, nullptr);
    shape->Start();
    columns = shape->Columns();
  }

  // The fill's query ordered by the read's terms first and the fill's after them: the order in which
  // the read would return the table's rows, which the fill wrote in its own order. A term of the fill
  // that names a column the read orders by already decides nothing; SQLite would still carry it in
  // every row it sorts.
  std::string terms;
  for (const std::string& term : read->terms) terms += (terms.empty() ? "" : ", ") + term;
  const std::string rest = UnrepeatedTerms(pending_->ordering, read->names);
  if (!rest.empty()) terms += (terms.empty() ? "" : ", ") + rest;
  const std::string direct = pending_->query + " order by " + terms;
  std::unique_ptr<Reader> reader;
  try {
    reader = Prepare(direct, nullptr);
    sqlite3_stmt* stmt = reader->Handle();
    sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_SORT, 1);
    reader->Start();
    // A name of the read must stand for one column of the query, as it stands for one of the table; and
    // the rows must come from a sort, which reads them all on the first step, so that what the
    // connection writes while the reader is open cannot change them.
    bool same = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_SORT, 0) > 0 &&
                reader->Columns().size() == columns.size();
    for (const std::string& name : read->names) {
      int matches = 0;
      for (const ColumnInfo& column : reader->Columns()) matches += automation::NameEquals(column.name, name);
      same = same && matches == 1;
    }
    if (!same) return nullptr;
  } catch (const Error&) {
    return nullptr;  // the text as it stands then raises what it raises
  }
  reader->ReportColumns(std::move(columns));
  ++deferredReads_;
  return reader;
}

void SqliteConnection::WritePending() {
  PendingFill fill = std::move(*pending_);
  pending_.reset();
  try {
    if (fill.unmade != nullptr) Prepare(fill.unmade->create, nullptr)->Drain();
    Prepare("insert into " + fill.table + " " + fill.query + " order by " + fill.ordering, nullptr)->Drain();
    if (fill.ownTransaction) Exec("commit");
  } catch (...) {
    if (fill.ownTransaction) sqlite3_exec(db_.get(), "rollback", nullptr, nullptr, nullptr);
    throw;
  }
}

void SqliteConnection::DropPending(const std::string& drop) {
  if (pending_->unmade != nullptr) {
    // SQLite refuses to drop a table while a statement of the connection runs (a reader still open):
    // the table is made and filled, as the fill would have left it, for SQLite to refuse the drop.
    bool running = false;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db_.get(), nullptr); s != nullptr && !running;
         s = sqlite3_next_stmt(db_.get(), s)) {
      running = sqlite3_stmt_busy(s) != 0;
    }
    if (running) {
      WritePending();
      Prepare(drop, nullptr)->Drain();
      return;
    }
  } else {
    // A refused drop leaves the table, and with it the fill, as they were.
    Prepare(drop, nullptr)->Drain();
  }
  const bool own = pending_->ownTransaction;
  pending_.reset();
  if (own) Exec("commit");
}

void SqliteConnection::Exec(const char* sql) {
  check(sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr));
}

void SqliteConnection::SetReadProgress(std::function<void(int64_t rows)> callback) {
  progress_ = std::move(callback);
  rowsRead_ = 0;
  if (progress_) {
    sqlite3_progress_handler(
        db_.get(), kProgressSteps,
        [](void* self) {
          auto* conn = static_cast<SqliteConnection*>(self);
          if (conn->progress_) conn->progress_(conn->rowsRead_);
          return 0;
        },
        this);
  } else {
    sqlite3_progress_handler(db_.get(), 0, nullptr, nullptr);
  }
}

void SqliteConnection::BeginTransaction(TransactionMode mode) {
  if (pending_) WritePending();
  if (InTransaction()) {
    throw Error(errc::kDatabaseError, kSource, "cannot start a transaction within a transaction");
  }
  if (mode == TransactionMode::kWrite || mode == TransactionMode::kLockingWrite) {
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
  if (pending_) WritePending();
  if (!shadows_.empty()) {
    // A shadow must not outlive its transaction: once committed, the temp copy would hide the table for
    // the rest of the session.
    for (const std::string& name : shadows_) Exec(("DROP TABLE temp.\"" + name + "\"").c_str());
    shadows_.clear();
  }
  Exec("COMMIT");
}

void SqliteConnection::RollbackTrans() {
  // The rollback undoes the fill (made in this transaction, not in one of its own): a table not made
  // yet is simply forgotten.
  if (pending_ && pending_->unmade != nullptr && !pending_->ownTransaction) pending_.reset();
  if (pending_) WritePending();
  const int rc = sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  // Creating the copies is rolled back with the transaction; dropping what may be left is for the case
  // where SQLite ended the transaction itself before (after an I/O error, say).
  DropShadows();
  check(rc);
}

bool SqliteConnection::InTransaction() const {
  // The transaction a deferred fill opened for itself is none of the caller's.
  return sqlite3_get_autocommit(db_.get()) == 0 && !(pending_ && pending_->ownTransaction);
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

void SqliteConnection::SetCommitDurability(CommitDurability durability) {
  if (pending_) WritePending();
  // SQLite would take the setting inside a transaction too, but a caller that expects it to hold from
  // the next commit on cannot tell which commit it is.
  if (InTransaction())
    automation::Raise(errc::kArgumentsWrong, kSource, "the commit durability cannot change in a transaction");
  // In WAL mode NORMAL syncs the log at checkpoints only, FULL at every commit as well.
  Exec(durability == CommitDurability::kFull ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
}

void SqliteConnection::ShadowTable(std::string_view table) {
  if (pending_) WritePending();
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

std::optional<uint64_t> SqliteConnection::ContentStamp() {
  // The pager's counter, without a statement: a pending fill stays pending, and outside a transaction the
  // counter stands for the last state read (a read of a newer one moves it).
  unsigned int version = 0;
  if (sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
    return std::nullopt;
  if (stamp_ == 0 || version != stampedVersion_ || ownWrites_ != stampedWrites_) {
    stampedVersion_ = version;
    stampedWrites_ = ownWrites_;
    ++stamp_;
  }
  return stamp_;
}

void SqliteConnection::DropShadows() noexcept {
  for (const std::string& name : shadows_) {
    sqlite3_exec(db_.get(), ("DROP TABLE IF EXISTS temp.\"" + name + "\"").c_str(), nullptr, nullptr,
                 nullptr);
  }
  shadows_.clear();
}

}  // namespace tarnwick::data

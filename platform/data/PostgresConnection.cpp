#include "platform/data/PostgresConnection.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>

#include "platform/automation/Error.h"
#include "platform/automation/Object.h"
#include "platform/data/DatabaseName.h"
#include "platform/data/PostgresText.h"
#include "platform/data/PreparedStatements.h"
#include "platform/data/SqliteText.h"
#include "platform/data/TsqlRewrite.h"

namespace tarnwick::data {
namespace {

using automation::Error;
using automation::Variant;
using automation::VarType;
namespace errc = automation::errc;

constexpr const char* kSource = "PostgresConnection";
constexpr size_t kStatementCacheCapacity = 64;

// Type identifiers of the server's built-in types (pg_type.oid), fixed across versions.
constexpr Oid kBoolOid = 16;
constexpr Oid kNameOid = 19;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kBpcharOid = 1042;
constexpr Oid kVarcharOid = 1043;
constexpr Oid kDateOid = 1082;
constexpr Oid kTimestampOid = 1114;
constexpr Oid kTimestampTzOid = 1184;
constexpr Oid kNumericOid = 1700;

FieldType TypeOfOid(Oid oid) {
  switch (oid) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
      return FieldType::Integer;
    case kBoolOid:
      return FieldType::Boolean;
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
      return FieldType::Double;
    case kDateOid:
    case kTimestampOid:
    case kTimestampTzOid:
      return FieldType::Date;
    default:
      return FieldType::Text;
  }
}

// The read of a kept fill's table as its query: ordered by the read's terms first and the fill's after
// them, the order in which the read would return the table's rows. The query's columns are the table's:
// a table made from a query has the query's column names and types.
std::string ReadText(const std::string& query, const std::string& ordering, const TableRead& read) {
  std::string terms;
  for (const std::string& term : read.terms) terms += (terms.empty() ? "" : ", ") + term;
  const std::string rest = UnrepeatedTerms(ordering, read.names);
  if (!rest.empty()) terms += (terms.empty() ? "" : ", ") + rest;
  return query + " order by " + terms;
}

// Whether a column of this type reads as its own type rather than as text of a type not listed above
// (which a table made from the query might not even take: a record, say).
bool IsListedOid(Oid oid) {
  return TypeOfOid(oid) != FieldType::Text || oid == kTextOid || oid == kVarcharOid || oid == kBpcharOid ||
         oid == kNameOid;
}

Variant IntegerVariant(int64_t value) {
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
    return Variant(static_cast<int32_t>(value));
  }
  return Variant(static_cast<double>(value));
}

// The native statement as the server takes it ($1, $2, ...), refused unless it takes `values` values.
std::string NativeText(std::string_view sql, size_t values) {
  size_t placeholders = 0;
  std::string text = NumberPlaceholders(sql, placeholders);
  if (placeholders != values) {
    automation::Raise(errc::kArgumentsWrong, kSource,
                      "the statement takes " + std::to_string(placeholders) + " values, " +
                          std::to_string(values) + " given");
  }
  return text;
}

// A number as the server writes it ("1.5", "1e+308", "Infinity"), read whatever the process's locale; 0
// for a text that is none.
double ServerDouble(const char* text) {
  double value = 0;
  automation::ReadDouble(text, value);
  return value;
}

std::string DoubleText(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // The server spells the values without a finite form its own way.
  if (text == "inf") return "Infinity";
  if (text == "-inf") return "-Infinity";
  if (text == "nan" || text == "-nan") return "NaN";
  return text;
}

struct Parameter {
  Oid type = 0;  // 0: the server infers it from where the value stands
  bool null = false;
  std::string text;
};

Parameter ParameterOf(const Variant& value) {
  switch (value.type()) {
    case VarType::Empty:
    case VarType::Null:
      return {0, true, {}};
    case VarType::Boolean:
      return {0, false, value.AsBool() ? "1" : "0"};
    case VarType::Int16:
    case VarType::Int32:
      return {kInt4Oid, false, std::to_string(value.ToInt32())};
    case VarType::Double:
      return {kFloat8Oid, false, DoubleText(value.AsDouble())};
    case VarType::String:
      return {0, false, value.AsString()};
    case VarType::Date:
      return {0, false, automation::DateSerialToText(value.AsDateSerial())};
    case VarType::Object:
      break;
  }
  automation::Raise(errc::kTypeMismatch, kSource, "an object cannot be bound to a statement");
}

// The values of one statement as libpq takes them; the texts point into the values.
struct Bound {
  explicit Bound(const std::vector<Variant>* params) {
    if (params == nullptr) return;
    values.reserve(params->size());
    for (const Variant& v : *params) values.push_back(ParameterOf(v));
    for (const Parameter& p : values) {
      types.push_back(p.type);
      texts.push_back(p.null ? nullptr : p.text.c_str());
    }
  }
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) = delete;

  int Count() const { return static_cast<int>(values.size()); }
  const Oid* Types() const { return types.empty() ? nullptr : types.data(); }
  const char* const* Texts() const { return texts.empty() ? nullptr : texts.data(); }

  std::vector<Parameter> values;
  std::vector<Oid> types;
  std::vector<const char*> texts;
};

// The most snapshot reads kept for TakeSnapshotReads between two calls.
constexpr size_t kObservedReads = 64;

bool StartsWithSelect(std::string_view sql) {
  constexpr std::string_view kSelect = "select ";
  if (sql.size() < kSelect.size()) return false;
  for (size_t i = 0; i < kSelect.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(sql[i])) != kSelect[i]) return false;
  return true;
}

// Whether a statement only reads tables, so that within one snapshot it gives the same rows each time it
// runs until the transaction writes: a SELECT that takes no row lock and calls nothing whose answer
// moves (sequences, the clock, the catalog, random numbers).
bool SnapshotRead(std::string_view sql) {
  if (!StartsWithSelect(sql)) return false;
  std::string lower(sql);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* moving : {" for update", " for share", " for no key", " for key", "nextval", "setval",
                             "currval", "pg_", "now(", "random", "clock_", "current_", "to_regclass", "#"}) {
    if (lower.find(moving) != std::string::npos) return false;
  }
  return true;
}

// The key a prepared statement is kept by: its text and the types its values are sent as.
std::string PreparedKey(const std::string& sql, const Bound& bound) {
  std::string key = sql;
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(bound.types.data()), bound.types.size() * sizeof(Oid));
  return key;
}

// The cache key of a statement with its values: its text, then each value's type and exact text.
std::string ReadKey(const std::string& sql, const Bound& bound) {
  std::string key = sql;
  for (const Parameter& p : bound.values) {
    key.push_back('\0');
    key += std::to_string(p.type);
    key.push_back(p.null ? 'n' : 'v');
    key += p.text;
  }
  return key;
}

constexpr const char* kSavepoint = "savepoint tarnwick_statement";
constexpr const char* kRelease = "release savepoint tarnwick_statement";
constexpr const char* kReleaseKeys = "select pg_advisory_unlock_all()";

bool Succeeded(const PGresult* result) {
  if (result == nullptr) return false;
  const ExecStatusType status = PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string_view SqlStateOf(const PGresult* result) {
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  return state != nullptr ? std::string_view(state) : std::string_view();
}

int64_t ChangedRowsOf(const PGresult* result) {
  const char* changed = PQcmdTuples(const_cast<PGresult*>(result));
  return changed != nullptr && *changed != '\0' ? std::strtoll(changed, nullptr, 10) : 0;
}

std::string TrimmedMessage(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// "server HOST:PORT, database NAME" of a connection, connected or not.
std::string DescribeConnection(const PGconn* conn, std::string_view uri) {
  if (conn == nullptr) return "server " + RedactedUri(uri);
  const char* host = PQhost(conn);
  const char* port = PQport(conn);
  const char* db = PQdb(conn);
  std::string text = "server ";
  text += host != nullptr && *host != '\0' ? host : "localhost";
  if (port != nullptr && *port != '\0') text += std::string(":") + port;
  text += ", database ";
  text += db != nullptr && *db != '\0' ? db : "(default)";
  return WithoutPassword(text, uri);
}

void IgnoreNotice(void* /*arg*/, const char* /*message*/) {}

}  // namespace

// One message of a pipeline: a statement with its values, the preparing of a named statement, its
// execution with the values, the description of a prepared statement, or a synchronization point (the
// end of an implicit transaction).
struct PostgresConnection::Step {
  enum class Kind { kStatement, kPrepare, kExecute, kDescribe, kSync };
  static Step Statement(const char* text, const Bound* bound = nullptr) {
    return {Kind::kStatement, text, nullptr, bound};
  }
  static Step Prepare(const char* name, const char* text, const Bound* bound) {
    return {Kind::kPrepare, text, name, bound};
  }
  static Step Execute(const char* name, const Bound* bound) { return {Kind::kExecute, nullptr, name, bound}; }
  static Step Describe(const char* name) { return {Kind::kDescribe, nullptr, name, nullptr}; }
  static Step Sync() { return {Kind::kSync, nullptr, nullptr, nullptr}; }

  Kind kind;
  const char* text;
  const char* name;
  const Bound* bound;
};

class PostgresConnection::Reader final : public ResultReader {
 public:
  Reader(std::shared_ptr<const PostgresConnection> conn, Result result,
         const std::unordered_map<std::string, std::string>& statementWords,
         const std::unordered_map<std::string, std::string>& spellings)
      : conn_(std::move(conn)), result_(std::move(result)) {
    rows_ = PQntuples(result_.get());
    const int count = PQnfields(result_.get());
    columns_.reserve(static_cast<size_t>(count));
    oids_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const char* raw = PQfname(result_.get(), i);
      std::string name = raw != nullptr ? raw : "";
      if (!HasUpper(name)) {
        if (auto it = statementWords.find(name); it != statementWords.end()) {
          name = it->second;
        } else if (auto known = spellings.find(name); known != spellings.end()) {
          name = known->second;
        }
      }
      const Oid oid = PQftype(result_.get(), i);
      oids_.push_back(oid);
      columns_.push_back({std::move(name), TypeOfOid(oid)});
    }
  }

  const std::vector<ColumnInfo>& Columns() const override { return columns_; }

  bool Next() override {
    if (row_ < rows_) ++row_;
    return row_ < rows_;
  }

  bool IsNull(int column) const override { return PQgetisnull(result_.get(), row_, Checked(column)) != 0; }

  Storage StorageOf(int column) const override {
    const int c = Checked(column);
    if (PQgetisnull(result_.get(), row_, c) != 0) return Storage::Null;
    switch (columns_[c].type) {
      case FieldType::Integer:
      case FieldType::Boolean:
        return Storage::Integer;
      case FieldType::Double:
        return Storage::Real;
      default:
        return Storage::Text;
    }
  }

  int64_t GetInt64(int column) const override {
    const int c = Checked(column);
    const char* text = PQgetvalue(result_.get(), row_, c);
    if (oids_[c] == kBoolOid) return text[0] == 't' ? 1 : 0;
    if (columns_[c].type == FieldType::Double) return static_cast<int64_t>(ServerDouble(text));
    return std::strtoll(text, nullptr, 10);
  }

  double GetDouble(int column) const override {
    const int c = Checked(column);
    const char* text = PQgetvalue(result_.get(), row_, c);
    if (oids_[c] == kBoolOid) return text[0] == 't' ? 1 : 0;
    return ServerDouble(text);
  }

  std::string_view GetText(int column) const override {
    const int c = Checked(column);
    const char* text = PQgetvalue(result_.get(), row_, c);
    // A flag reads as the number it is on SQLite.
    if (oids_[c] == kBoolOid) return text[0] == 't' ? "1" : "0";
    return std::string_view(text, static_cast<size_t>(PQgetlength(result_.get(), row_, c)));
  }

  Variant GetValue(int column) const override {
    const int c = Checked(column);
    if (PQgetisnull(result_.get(), row_, c) != 0) return Variant::Null();
    switch (columns_[c].type) {
      case FieldType::Integer:
        return IntegerVariant(GetInt64(c));
      case FieldType::Boolean:
        return Variant(GetInt64(c) != 0);
      case FieldType::Double:
        return Variant(GetDouble(c));
      default:
        return Variant(GetText(c));
    }
  }

 private:
  int Checked(int column) const {
    if (row_ < 0 || row_ >= rows_) automation::Raise(errc::kNoCurrentRecord, kSource);
    if (column < 0 || static_cast<size_t>(column) >= columns_.size())
      automation::Raise(errc::kItemNotFound, kSource);
    return column;
  }

  std::shared_ptr<const PostgresConnection> conn_;  // keeps the session (and its temporary tables) open
  Result result_;
  std::vector<ColumnInfo> columns_;
  std::vector<Oid> oids_;
  int rows_ = 0;
  int row_ = -1;  // before the first row until Next()
};

void PostgresConnection::Closer::operator()(pg_conn* conn) const noexcept {
  PQfinish(conn);
}

void PostgresConnection::ResultClearer::operator()(pg_result* result) const noexcept {
  PQclear(result);
}

PostgresConnection::PostgresConnection(pg_conn* conn, std::string describe)
    : conn_(conn),
      describe_(std::move(describe)),
      prepared_(std::make_unique<PreparedStatements>(kStatementCacheCapacity)) {}

PostgresConnection::~PostgresConnection() = default;

std::shared_ptr<PostgresConnection> PostgresConnection::Open(std::string_view uri) {
  const std::string text(uri);
  std::unique_ptr<pg_conn, Closer> conn(PQconnectdb(text.c_str()));
  const std::string describe = DescribeConnection(conn.get(), uri);
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
    const std::string message = conn ? TrimmedMessage(PQerrorMessage(conn.get())) : "out of memory";
    throw Error(errc::kDatabaseError, kSource,
                "cannot connect to PostgreSQL " + describe + ": " + WithoutPassword(message, uri));
  }
  PQsetNoticeProcessor(conn.get(), IgnoreNotice, nullptr);
  auto self = std::shared_ptr<PostgresConnection>(new PostgresConnection(conn.release(), describe));
  // Texts in UTF-8, dates as ISO text, backslashes in literals as themselves (as in T-SQL), doubles
  // written back exactly.
  self->Control(
      "set client_encoding = 'UTF8'; set datestyle = 'ISO, YMD'; set standard_conforming_strings = on; "
      "set extra_float_digits = 1; set intervalstyle = 'iso_8601'; set lock_timeout = 5000");
  return self;
}

void PostgresConnection::SetNameSpellings(const std::vector<std::string>& names) {
  for (const std::string& name : names) spellings_[Lower(name)] = name;
}

bool PostgresConnection::ServerInTransaction() const {
  const PGTransactionStatusType status = PQtransactionStatus(conn_.get());
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

bool PostgresConnection::InTransaction() const {
  return !pendingBegin_.empty() || (ServerInTransaction() && !ownTransaction_);
}

void PostgresConnection::SendBegin() {
  if (pendingBegin_.empty()) return;
  const std::string begin = std::exchange(pendingBegin_, {});
  std::vector<Step> steps;
  const size_t count = OpeningSteps(steps, begin);
  steps.push_back(Step::Statement("select 1"));
  steps.push_back(Step::Sync());
  const std::vector<Result> results = Pipeline(steps);
  CheckOpening(results, count);
  if (!Succeeded(results[count].get())) Fail(results[count].get());
}

size_t PostgresConnection::OpeningSteps(std::vector<Step>& steps, const std::string& begin) {
  const size_t before = steps.size();
  if (!pendingLocks_.empty()) {
    // Held from here on, whatever the answer: a lock taken before a later one failed stays with the
    // session until it is given back.
    keysHeld_ = true;
    steps.push_back(Step::Statement(pendingLocks_.c_str()));
    steps.push_back(Step::Sync());
  }
  steps.push_back(Step::Statement(begin.c_str()));
  return steps.size() - before;
}

void PostgresConnection::CheckOpening(const std::vector<Result>& results, size_t count) {
  const bool keyed = !pendingLocks_.empty();
  const std::string keys = std::exchange(pendingKeys_, {});
  pendingLocks_.clear();
  const pg_result* locks = keyed ? results[0].get() : nullptr;
  const pg_result* begin = results[count - 1].get();
  if ((!keyed || Succeeded(locks)) && Succeeded(begin)) return;
  // The BEGIN after a failed lock still ran: nothing of the transaction is left open.
  if (ServerInTransaction() && PQstatus(conn_.get()) != CONNECTION_BAD) {
    ++roundTrips_;
    Result rollback(PQexec(conn_.get(), "rollback"));
  }
  TransactionEnded();
  if (keyed && !Succeeded(locks)) Fail(locks, "while waiting for the keys " + keys);
  Fail(begin);
}

void PostgresConnection::ReleaseKeys() {
  if (!std::exchange(keysHeld_, false) || PQstatus(conn_.get()) == CONNECTION_BAD) return;
  // A session that cannot answer this is gone, and its locks with it.
  ++roundTrips_;
  Result released(PQexec(conn_.get(), kReleaseKeys));
}

void PostgresConnection::Fail(const pg_result* result, std::string_view waited) const {
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string sqlstate = state != nullptr ? state : "";
  std::string message = TrimmedMessage(result != nullptr ? PQresultErrorMessage(result) : nullptr);
  if (message.empty()) message = TrimmedMessage(PQerrorMessage(conn_.get()));
  if (PQstatus(conn_.get()) == CONNECTION_BAD) {
    throw Error(errc::kDatabaseError, kSource,
                "the connection to PostgreSQL " + describe_ + " was lost: " + message);
  }
  if (sqlstate == "55P03") {
    // The server names the row and table it waited for ("while locking tuple (0,3) in relation ...").
    const char* context = result != nullptr ? PQresultErrorField(result, PG_DIAG_CONTEXT) : nullptr;
    const std::string where = context != nullptr ? TrimmedMessage(context) : std::string(waited);
    throw Error(errc::kDatabaseBusy, kSource,
                "PostgreSQL " + describe_ + ": a lock stayed held by another session for more than " +
                    std::to_string(busyTimeout_.count()) + " ms: " + message +
                    (where.empty() ? "" : " (" + where + ")"));
  }
  if (sqlstate == "40001" || sqlstate == "40P01") {
    conflicted_ = true;
    throw Error(errc::kTransactionConflict, kSource,
                "PostgreSQL " + describe_ + ": " + message + " (SQLSTATE " + sqlstate + ")");
  }
  throw Error(
      errc::kDatabaseError, kSource,
      "PostgreSQL " + describe_ + ": " + message + (sqlstate.empty() ? "" : " (SQLSTATE " + sqlstate + ")"));
}

void PostgresConnection::Control(const char* sql) {
  if (PQstatus(conn_.get()) == CONNECTION_BAD) Fail(nullptr);
  ++roundTrips_;
  Result result(PQexec(conn_.get(), sql));
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(result.get());
}

std::vector<PostgresConnection::Result> PostgresConnection::Pipeline(const std::vector<Step>& steps) {
  ++roundTrips_;
  PGconn* c = conn_.get();
  std::vector<Result> results(steps.size());
  if (PQenterPipelineMode(c) != 1) Fail(nullptr);
  bool sent = true;
  for (const Step& step : steps) {
    const int count = step.bound != nullptr ? step.bound->Count() : 0;
    const Oid* types = step.bound != nullptr ? step.bound->Types() : nullptr;
    const char* const* texts = step.bound != nullptr ? step.bound->Texts() : nullptr;
    switch (step.kind) {
      case Step::Kind::kStatement:
        sent = PQsendQueryParams(c, step.text, count, types, texts, nullptr, nullptr, 0) == 1;
        break;
      case Step::Kind::kPrepare:
        sent = PQsendPrepare(c, step.name, step.text, count, types) == 1;
        break;
      case Step::Kind::kExecute:
        sent = PQsendQueryPrepared(c, step.name, count, texts, nullptr, nullptr, 0) == 1;
        break;
      case Step::Kind::kDescribe:
        sent = PQsendDescribePrepared(c, step.name) == 1;
        break;
      case Step::Kind::kSync:
        sent = PQpipelineSync(c) == 1;
        break;
    }
    if (!sent) break;
  }
  for (size_t i = 0; i < steps.size() && sent; ++i) {
    if (steps[i].kind == Step::Kind::kSync) {
      // Up to the synchronization point; a broken session gives nothing more.
      for (;;) {
        Result next(PQgetResult(c));
        if (!next) {
          sent = false;
          break;
        }
        if (PQresultStatus(next.get()) == PGRES_PIPELINE_SYNC) {
          results[i] = std::move(next);
          break;
        }
      }
      continue;
    }
    results[i].reset(PQgetResult(c));
    if (!results[i]) break;
    while (PGresult* more = PQgetResult(c)) PQclear(more);  // up to the end of this query's results
  }
  if (PQexitPipelineMode(c) != 1 && PQstatus(c) != CONNECTION_BAD) {
    while (PGresult* rest = PQgetResult(c)) PQclear(rest);
    PQexitPipelineMode(c);
  }
  return results;
}

PostgresConnection::Result PostgresConnection::Send(const std::string& sql,
                                                    const std::vector<Variant>* params, bool guarded) {
  const Bound bound(params);
  ++statementCount_;
  if (!guarded) {
    ++roundTrips_;
    return Result(PQexecParams(conn_.get(), sql.c_str(), bound.Count(), bound.Types(), bound.Texts(), nullptr,
                               nullptr, 0));
  }
  // The savepoint, the statement and the release in one round trip: a statement that fails leaves the
  // release aborted, and the caller rolls back to the savepoint.
  std::vector<Result> results = Pipeline({Step::Statement(kSavepoint), Step::Statement(sql.c_str(), &bound),
                                          Step::Statement(kRelease), Step::Sync()});
  if (!Succeeded(results[0].get())) {
    // No savepoint: the statement did not run (the session went, say).
    Fail(results[0].get());
  }
  return std::move(results[1]);
}

void PostgresConnection::UndoStatement() {
  ++roundTrips_;
  Result undo(
      PQexec(conn_.get(), "rollback to savepoint tarnwick_statement; release savepoint tarnwick_statement"));
}

PostgresConnection::Result PostgresConnection::Run(const std::string& sql,
                                                   const std::vector<Variant>* params) {
  if (PQstatus(conn_.get()) == CONNECTION_BAD) Fail(nullptr);
  const bool guarded = ServerInTransaction();
  Result result = Send(sql, params, guarded);
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    if (status == PGRES_EMPTY_QUERY) automation::Raise(errc::kArgumentsWrong, kSource, "empty statement");
    // Undo only this statement; the error raised is the statement's.
    if (guarded && PQstatus(conn_.get()) != CONNECTION_BAD) UndoStatement();
    Fail(result.get());
  }
  changedRows_ = ChangedRowsOf(result.get());
  return result;
}

PostgresConnection::Result PostgresConnection::RunNative(const std::string& sql,
                                                         const std::vector<Variant>& params) {
  if (PQstatus(conn_.get()) == CONNECTION_BAD) {
    prepared_->ForgetAll();
    Fail(nullptr);
  }
  const PGTransactionStatusType state = PQtransactionStatus(conn_.get());
  // An aborted transaction takes nothing before its rollback: the statement fails at its savepoint, as
  // unprepared. A blank text is refused as unprepared.
  const bool blank = sql.find_first_not_of(" \t\r\n") == std::string::npos;
  if (prepared_->Capacity() == 0 || blank || (state != PQTRANS_IDLE && state != PQTRANS_INTRANS)) {
    return Run(sql, &params);
  }
  return RunPrepared(sql, params, state == PQTRANS_INTRANS);
}

PostgresConnection::Result PostgresConnection::RunPrepared(const std::string& sql,
                                                           const std::vector<Variant>& params, bool guarded,
                                                           bool commit) {
  const Bound bound(&params);
  const std::string key = PreparedKey(sql, bound);
  ++statementCount_;
  // Sent again, within this call, after the session refused a DEALLOCATE (a name it no longer held:
  // everything after it in the transaction was skipped) or could not run a kept statement as it was kept
  // (0A000: its result columns changed; 26000: the session no longer holds it). Each happens once at most.
  for (int attempt = 1;; ++attempt) {
    const bool lastAttempt = attempt >= 4;
    const std::string* kept = prepared_->Find(key);
    const bool fresh = kept == nullptr;
    if (fresh) prepared_->MakeRoom();
    const std::string name = fresh ? prepared_->NewName() : *kept;
    std::vector<std::string> deallocations;
    for (const std::string& released : prepared_->Released())
      deallocations.push_back("deallocate \"" + released + "\"");

    std::vector<Step> steps;
    steps.reserve(deallocations.size() + 6);
    if (guarded) steps.push_back(Step::Statement(kSavepoint));
    for (const std::string& deallocation : deallocations)
      steps.push_back(Step::Statement(deallocation.c_str()));
    // Outside a transaction the deallocations end at a synchronization point of their own, so that the
    // statement runs alone in its implicit transaction, as unprepared.
    if (!guarded && !deallocations.empty()) steps.push_back(Step::Sync());
    const size_t prepareAt = steps.size();
    if (fresh) steps.push_back(Step::Prepare(name.c_str(), sql.c_str(), &bound));
    const size_t executeAt = steps.size();
    steps.push_back(Step::Execute(name.c_str(), &bound));
    if (guarded) steps.push_back(Step::Statement(kRelease));
    const size_t commitAt = steps.size();
    if (commit) steps.push_back(Step::Statement("commit"));
    const bool releasing = commit && keysHeld_;
    if (releasing) steps.push_back(Step::Statement(kReleaseKeys));
    steps.push_back(Step::Sync());
    std::vector<Result> results = Pipeline(steps);
    prepared_->ClearReleased(deallocations.size());

    if (PQstatus(conn_.get()) == CONNECTION_BAD) {
      prepared_->ForgetAll();
      Fail(results[executeAt].get());
    }
    // No savepoint: the statement did not run.
    if (guarded && !Succeeded(results[0].get())) Fail(results[0].get());
    // A refused deallocation skips everything after it, the last deallocation too.
    if (guarded && !deallocations.empty() && !Succeeded(results[deallocations.size()].get())) {
      UndoStatement();
      size_t refused = 1;
      while (Succeeded(results[refused].get())) ++refused;
      if (lastAttempt) Fail(results[refused].get());
      continue;
    }
    if (fresh && !Succeeded(results[prepareAt].get())) {
      // The statement's own error (its syntax, a table it names): raised as unprepared, nothing kept.
      if (guarded) UndoStatement();
      Fail(results[prepareAt].get());
    }
    Result& executed = results[executeAt];
    if (Succeeded(executed.get())) {
      if (fresh) prepared_->Add(key, name);
      changedRows_ = ChangedRowsOf(executed.get());
      if (releasing && Succeeded(results[commitAt + 1].get())) keysHeld_ = false;
      if (commit) Committed(results[commitAt].get());
      return std::move(executed);
    }
    if (guarded) UndoStatement();
    const std::string_view sqlstate = SqlStateOf(executed.get());
    if (!fresh && !lastAttempt && (sqlstate == "0A000" || sqlstate == "26000")) {
      prepared_->Drop(key, sqlstate == "0A000");
      continue;
    }
    // Prepared, but the statement failed when it ran: kept, and its error raised.
    if (fresh) prepared_->Add(key, name);
    Fail(executed.get());
  }
}

void PostgresConnection::SendReleased() {
  const size_t count = prepared_->Released().size();
  if (count == 0) return;
  if (PQstatus(conn_.get()) == CONNECTION_BAD) {
    prepared_->ForgetAll();
    return;
  }
  const PGTransactionStatusType state = PQtransactionStatus(conn_.get());
  if (state != PQTRANS_IDLE && state != PQTRANS_INTRANS) return;  // they wait for the rollback
  const bool guarded = state == PQTRANS_INTRANS;
  std::string sql = guarded ? "savepoint tarnwick_statement; " : "";
  for (const std::string& name : prepared_->Released()) sql += "deallocate \"" + name + "\"; ";
  if (guarded) sql += "release savepoint tarnwick_statement";
  ++roundTrips_;
  Result result(PQexec(conn_.get(), sql.c_str()));
  if (guarded && !Succeeded(result.get()) && PQstatus(conn_.get()) != CONNECTION_BAD) UndoStatement();
  prepared_->ClearReleased(count);
}

void PostgresConnection::TransactionEnded() {
  ReleaseKeys();
  pendingLocks_.clear();
  pendingKeys_.clear();
  snapshot_ = false;
  snapshotReads_.clear();
  pending_.reset();
  if (std::exchange(shadowed_, false)) prepared_->DropAll();
}

void PostgresConnection::SetStatementCacheCapacity(size_t capacity) {
  SendBegin();
  prepared_->SetCapacity(capacity);
  SendReleased();
}

size_t PostgresConnection::StatementCacheCapacity() const {
  return prepared_->Capacity();
}

std::unique_ptr<PostgresConnection::Reader> PostgresConnection::MakeReader(Result result,
                                                                           std::string_view spelled) const {
  auto self = std::static_pointer_cast<const PostgresConnection>(shared_from_this());
  return std::make_unique<Reader>(std::move(self), std::move(result), SpelledWords(spelled), spellings_);
}

void PostgresConnection::Execute(std::string_view sql) {
  SendBegin();
  const std::string text = RewriteTsql(sql, SqlDialect::kPostgres);
  if (pending_) {
    if (IsDropOf(text, pending_->table)) {
      // The table was never made: there is nothing to drop.
      pending_.reset();
      EndOwnTransaction(true);
      return;
    }
    WritePending();
  }
  // A fill kept for later, or the drop of one never made, changes no table a kept read reads.
  if (deferFills_ && DeferFill(text)) return;
  snapshotReads_.clear();
  Run(text, nullptr);
}

std::unique_ptr<ResultReader> PostgresConnection::Query(std::string_view sql) {
  SendBegin();
  const std::string text = RewriteTsql(sql, SqlDialect::kPostgres);
  if (pending_) {
    if (auto reader = ReadPending(text, sql)) return reader;
    WritePending();
  }
  if (!SnapshotRead(text)) snapshotReads_.clear();
  Result result = Run(text, nullptr);
  return MakeReader(std::move(result), sql);
}

void PostgresConnection::SetDeferredFills(bool on) {
  SendBegin();
  if (!on && pending_) WritePending();
  deferFills_ = on;
}

bool PostgresConnection::DeferFill(const std::string& sql) {
  // In a transaction of BeginTransaction's the rows are read in its snapshot. Outside any transaction
  // the rows read later would be those of a later moment: a transaction of the connection's own keeps
  // the fill's. In a transaction begun otherwise the fill runs as it stands.
  const PGTransactionStatusType status = PQtransactionStatus(conn_.get());
  const bool own = status == PQTRANS_IDLE;
  if (!own && (!snapshot_ || status != PQTRANS_INTRANS)) return false;
  std::optional<OrderedFill> fill = ParseOrderedFill(sql, SqlDialect::kPostgres);
  if (!fill) return false;
  PendingFill pending{sql, std::move(fill->table), std::move(fill->query), std::move(fill->ordering), {}, {},
                      {}};
  // The read that followed the last fill of this table is likely to follow this one: it goes in the
  // fill's round trip, in the same snapshot, and answers the read if that is the one that comes.
  FillCheck check = FillCheck::kWithoutRead;
  bool begin = own;
  if (lastFillRead_.first == pending.table) {
    if (const std::optional<TableRead> read = ParseTableRead(lastFillRead_.second, pending.table)) {
      check = CheckFill(pending, ReadText(pending.query, pending.ordering, *read), begin);
      begin = false;
    }
  }
  if (check == FillCheck::kWithoutRead) check = CheckFill(pending, {}, begin);
  if (check != FillCheck::kDeferred) {
    // Any doubt: the fill runs as it stands, outside the transaction begun for it.
    EndOwnTransaction(false);
    return false;
  }
  ++statementCount_;
  pending_ = std::move(pending);
  return true;
}

PostgresConnection::FillCheck PostgresConnection::CheckFill(PendingFill& fill, const std::string& readText,
                                                            bool begin) {
  // One round trip: the fill's query compiled (its syntax, the tables and columns it names) or the read
  // sent ahead run, the columns it gives, and whether the session has a table of that name already
  // (after the own transaction's begin, whose snapshot the first of them fixes).
  const bool ahead = !readText.empty();
  const std::string select = fill.query + " order by " + fill.ordering;
  const std::vector<Variant> table{Variant(fill.table)};
  const Bound name(&table);
  std::vector<Step> steps;
  if (begin) steps.push_back(Step::Statement("begin isolation level repeatable read"));
  const size_t first = steps.size();
  steps.push_back(Step::Statement(kSavepoint));
  if (ahead) {
    steps.push_back(Step::Statement(readText.c_str()));
  } else {
    steps.insert(steps.end(), {Step::Prepare("", select.c_str(), nullptr), Step::Describe("")});
  }
  const size_t shapeAt = steps.size() - 1;
  steps.insert(steps.end(), {Step::Statement("select to_regclass($1) is null", &name),
                             Step::Statement(kRelease), Step::Sync()});
  std::vector<Result> results = Pipeline(steps);
  if (begin) ownTransaction_ = PQtransactionStatus(conn_.get()) != PQTRANS_IDLE;
  if (PQstatus(conn_.get()) == CONNECTION_BAD || (begin && !Succeeded(results[0].get())) ||
      !Succeeded(results[first].get()))
    return FillCheck::kAsItStands;
  if (!Succeeded(results[shapeAt + 2].get())) {
    UndoStatement();
    // A read sent ahead that failed says nothing of the fill; a query that does not compile makes the
    // fill as it stands raise its error.
    return ahead ? FillCheck::kWithoutRead : FillCheck::kAsItStands;
  }
  const PGresult* shape = results[shapeAt].get();
  const PGresult* absent = results[shapeAt + 1].get();
  if (PQntuples(absent) != 1 || PQgetvalue(absent, 0, 0)[0] != 't') return FillCheck::kAsItStands;
  // A table takes each name once (the fill as it stands refuses the query otherwise), and the read's
  // names are matched against the columns without regard to case, as UnrepeatedTerms compares them. The
  // read's columns are the query's: it is the query, ordered otherwise.
  for (int i = 0; i < PQnfields(shape); ++i) {
    const std::string column = PQfname(shape, i);
    if (!IsListedOid(PQftype(shape, i))) return FillCheck::kAsItStands;
    for (const std::string& before : fill.columns) {
      if (automation::NameEquals(before, column)) return FillCheck::kAsItStands;
    }
    fill.columns.push_back(column);
  }
  if (ahead) {
    fill.readText = readText;
    fill.read = std::move(results[shapeAt]);
  }
  return FillCheck::kDeferred;
}

void PostgresConnection::EndOwnTransaction(bool commit) {
  if (!std::exchange(ownTransaction_, false)) return;
  if (PQstatus(conn_.get()) == CONNECTION_BAD) return;
  // It only read: a commit that fails says the session failed, which the next statement meets.
  ++roundTrips_;
  Result end(PQexec(conn_.get(),
                    commit && PQtransactionStatus(conn_.get()) == PQTRANS_INTRANS ? "commit" : "rollback"));
}

std::unique_ptr<ResultReader> PostgresConnection::ReadPending(const std::string& sql,
                                                              std::string_view spelled) {
  const std::optional<TableRead> read = ParseTableRead(sql, pending_->table);
  if (!read) return nullptr;
  // Each name of the read stands for a column of the table, as the server finds it: a name in quotes as
  // it is written, another in lower case.
  for (size_t i = 0; i < read->names.size(); ++i) {
    const bool quoted = read->terms[i].front() == '"';
    const std::string name = quoted ? read->names[i] : Lower(read->names[i]);
    if (std::count(pending_->columns.begin(), pending_->columns.end(), name) != 1) return nullptr;
  }
  const std::string text = ReadText(pending_->query, pending_->ordering, *read);
  Result result;
  if (pending_->read && text == pending_->readText) {
    // Sent ahead with the fill, in the same snapshot, with nothing run in between.
    ++statementCount_;
    result = std::move(pending_->read);
  } else {
    try {
      result = Run(text, nullptr);
    } catch (const Error&) {
      return nullptr;  // the fill as it stands then raises what it raises
    }
  }
  lastFillRead_ = {pending_->table, sql};
  ++deferredReads_;
  return MakeReader(std::move(result), spelled);
}

void PostgresConnection::WritePending() {
  snapshotReads_.clear();
  const PendingFill fill = std::move(*pending_);
  pending_.reset();
  try {
    Run(fill.sql, nullptr);
  } catch (...) {
    EndOwnTransaction(false);
    throw;
  }
  EndOwnTransaction(true);
}

int64_t PostgresConnection::ExecuteNative(std::string_view sql, const std::vector<Variant>& params) {
  SendBegin();
  snapshotReads_.clear();
  if (pending_) WritePending();
  const std::string text = NativeText(sql, params.size());
  Result result = RunNative(text, params);
  const ExecStatusType status = PQresultStatus(result.get());
  return status == PGRES_COMMAND_OK ? changedRows_ : 0;
}

std::unique_ptr<ResultReader> PostgresConnection::QueryNative(std::string_view sql,
                                                              const std::vector<Variant>& params) {
  SendBegin();
  if (pending_) WritePending();
  const std::string text = NativeText(sql, params.size());
  // Inside one snapshot a read that ran before gives the same rows until the transaction writes: it is
  // answered from the copy kept of its first result, without a round trip.
  // What was sent ahead is kept in any transaction; what a read gives is kept only in a snapshot.
  if (InTransaction() && StartsWithSelect(text) && (snapshot_ || !snapshotReads_.empty())) {
    const bool kept = snapshot_ && SnapshotRead(text);
    const std::string key = ReadKey(text, Bound(&params));
    if (kept && observedReads_.size() < kObservedReads) observedReads_.push_back({std::string(sql), params});
    if (const auto found = snapshotReads_.find(key); found != snapshotReads_.end())
      return MakeReader(Result(PQcopyResult(found->second.get(), PG_COPYRES_ATTRS | PG_COPYRES_TUPLES)), sql);
    if (kept) {
      Result result = RunNative(text, params);
      snapshotReads_.emplace(key, Result(PQcopyResult(result.get(), PG_COPYRES_ATTRS | PG_COPYRES_TUPLES)));
      return MakeReader(std::move(result), sql);
    }
  }
  // A locking read changes no row; anything else may.
  if (!StartsWithSelect(text)) snapshotReads_.clear();
  Result result = RunNative(text, params);
  return MakeReader(std::move(result), sql);
}

void PostgresConnection::BeginTransaction(TransactionMode mode) {
  // A fill outside a transaction is made before the caller's begins.
  if (ownTransaction_) WritePending();
  if (InTransaction()) {
    throw Error(errc::kDatabaseError, kSource,
                "PostgreSQL " + describe_ + ": cannot start a transaction within a transaction");
  }
  commitFailed_ = false;
  conflicted_ = false;
  // Sent with the next statement, in its round trip (or by Prefetch with the reads it sends ahead). The
  // first statement fixes the snapshot: the transaction sees what was committed when it began.
  switch (mode) {
    case TransactionMode::kRead:
      pendingBegin_ = "begin isolation level repeatable read";
      break;
    case TransactionMode::kWrite:
      pendingBegin_ = "begin isolation level serializable";
      break;
    case TransactionMode::kLockingWrite:
      pendingBegin_ = "begin isolation level read committed";
      break;
  }
  // Each statement of a read-committed transaction reads the latest commits: a fill read later would not
  // give the rows it would have written.
  snapshot_ = mode != TransactionMode::kLockingWrite;
}

void PostgresConnection::BeginTrans() {
  BeginTransaction(TransactionMode::kWrite);
}

void PostgresConnection::BeginKeyedWrite(const std::vector<std::string>& keys) {
  if (keys.empty()) automation::Raise(errc::kArgumentsWrong, kSource, "a keyed write names no key");
  // A repeatable-read snapshot, taken once the keys are held: the keys make the keyed writes that could
  // meet run one after the other, and the snapshot makes a row changed since by anyone else a conflict
  // when it is locked or written.
  BeginTransaction(TransactionMode::kRead);
  // A key's lock is its 64-bit FNV-1a hash, the same in every build; each once, in their order, so that
  // two sessions never wait for each other's keys.
  std::vector<int64_t> hashes;
  for (const std::string& key : keys) {
    uint64_t hash = 14695981039346656037ULL;
    for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    hashes.push_back(static_cast<int64_t>(hash));
  }
  std::sort(hashes.begin(), hashes.end());
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  pendingKeys_.clear();
  for (const std::string& key : keys) pendingKeys_ += (pendingKeys_.empty() ? "\"" : ", \"") + key + "\"";
  pendingLocks_ = "select ";
  for (size_t i = 0; i < hashes.size(); ++i)
    pendingLocks_ += (i > 0 ? ", pg_advisory_lock(" : "pg_advisory_lock(") + std::to_string(hashes[i]) + ")";
}

void PostgresConnection::SetBusyTimeout(std::chrono::milliseconds timeout) {
  SendBegin();
  if (timeout.count() <= 0) {
    automation::Raise(errc::kArgumentsWrong, kSource, "the busy timeout must be more than 0 ms");
  }
  Control(("set lock_timeout = " + std::to_string(timeout.count())).c_str());
  busyTimeout_ = timeout;
}

void PostgresConnection::SetCommitDurability(CommitDurability durability) {
  SendBegin();
  if (pending_) WritePending();
  if (InTransaction())
    automation::Raise(errc::kArgumentsWrong, kSource, "the commit durability cannot change in a transaction");
  // off: the commit returns before its WAL is flushed (within three wal_writer_delay); a crash of the
  // server may lose it, never half of it. on: the server's default, flushed before the commit returns.
  Control(durability == CommitDurability::kFull ? "set synchronous_commit = on"
                                                : "set synchronous_commit = off");
}

void PostgresConnection::ShadowTable(std::string_view table) {
  SendBegin();
  snapshotReads_.clear();
  if (pending_) WritePending();
  if (!InTransaction())
    automation::Raise(errc::kArgumentsWrong, kSource, "ShadowTable needs an open transaction");
  const std::vector<Variant> name{Variant(std::string(table))};
  if (QueryNative("SELECT 1 FROM pg_class WHERE relpersistence = 't' AND relname = lower(?) AND "
                  "relnamespace = pg_my_temp_schema()",
                  name)
          ->Next()) {
    automation::Raise(errc::kArgumentsWrong, kSource,
                      "the table " + std::string(table) + " is shadowed already");
  }
  auto where = QueryNative(
      "SELECT n.nspname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
      "WHERE c.oid = to_regclass(?) AND n.nspname NOT LIKE 'pg_temp%'",
      name);
  if (!where->Next()) {
    throw Error(errc::kDatabaseError, kSource,
                "PostgreSQL " + describe_ + ": no table " + std::string(table) + " to shadow");
  }
  const std::string schema(where->GetText(0));
  auto quoted = [](std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    return out + "\"";
  };
  const std::string lower = Lower(table);
  const std::string source = quoted(schema) + "." + quoted(lower);
  ExecuteNative("CREATE TEMP TABLE " + quoted(lower) + " (LIKE " + source + " INCLUDING ALL) ON COMMIT DROP",
                {});
  ExecuteNative("INSERT INTO pg_temp." + quoted(lower) + " SELECT * FROM " + source, {});
  // The copy's identity columns get sequences of their own, which start at 1: they go on from the copied
  // rows instead, so that a row added to the shadow takes an id the table does not hold yet.
  const std::string shadow = "pg_temp." + quoted(lower);
  std::vector<std::string> identities;
  for (auto r = QueryNative("SELECT attname FROM pg_attribute WHERE attrelid = to_regclass(?) AND "
                            "attidentity <> '' AND NOT attisdropped",
                            {Variant(shadow)});
       r->Next();)
    identities.emplace_back(r->GetText(0));
  for (const std::string& column : identities) {
    QueryNative("SELECT setval(pg_get_serial_sequence(?, ?), coalesce(max(" + quoted(column) +
                    "), 0) + 1, false) FROM " + shadow,
                {Variant(shadow), Variant(column)})
        ->Next();
  }
  // A kept statement would go on reading the table the shadow hides: the server prepares a statement anew
  // when a table it uses changes, not when a new table comes before that one on the search path.
  prepared_->DropAll();
  shadowed_ = true;
}

std::vector<Connection::Read> PostgresConnection::TakeSnapshotReads() {
  return std::exchange(observedReads_, {});
}

void PostgresConnection::Prefetch(const std::vector<Read>& reads) {
  const bool begin = !pendingBegin_.empty();
  if (!InTransaction() || pending_ || (!begin && PQtransactionStatus(conn_.get()) != PQTRANS_INTRANS)) return;
  // Only statements the session holds prepared go, each executed by its name: a statement to prepare
  // first is left to its own call, which prepares it for the next time.
  struct Ahead {
    std::string key;
    std::string name;
    std::unique_ptr<Bound> bound;
  };
  std::vector<Ahead> ahead;
  std::unordered_set<std::string> keys;
  for (const Read& read : reads) {
    size_t placeholders = 0;
    const std::string text = NumberPlaceholders(read.sql, placeholders);
    if (placeholders != read.params.size() || !StartsWithSelect(text)) continue;
    auto bound = std::make_unique<Bound>(&read.params);
    std::string key = ReadKey(text, *bound);
    if (snapshotReads_.count(key) != 0 || !keys.insert(key).second) continue;
    const std::string* name = prepared_->Find(PreparedKey(text, *bound));
    if (name == nullptr) continue;
    ahead.push_back({std::move(key), *name, std::move(bound)});
  }
  if (ahead.empty()) return;
  // The transaction's begin, when it waits, goes first in the same round trip.
  const std::string beginText = std::exchange(pendingBegin_, {});
  std::vector<Step> steps;
  steps.reserve(ahead.size() + 6);
  const size_t opening = begin ? OpeningSteps(steps, beginText) : 0;
  const size_t first = opening + 1;
  steps.push_back(Step::Statement(kSavepoint));
  for (const Ahead& a : ahead) steps.push_back(Step::Execute(a.name.c_str(), a.bound.get()));
  steps.push_back(Step::Statement(kRelease));
  steps.push_back(Step::Sync());
  std::vector<Result> results = Pipeline(steps);
  if (PQstatus(conn_.get()) == CONNECTION_BAD) return;  // the next statement says so
  if (begin) CheckOpening(results, opening);
  bool all = Succeeded(results[first - 1].get());
  for (size_t i = 0; all && i < ahead.size(); ++i) all = Succeeded(results[first + i].get());
  if (!all) {
    // Nothing of it is kept; a conflict it met is met again by the read itself.
    if (Succeeded(results[first - 1].get())) UndoStatement();
    return;
  }
  for (size_t i = 0; i < ahead.size(); ++i)
    snapshotReads_.emplace(ahead[i].key, std::move(results[first + i]));
}

void PostgresConnection::CommitTrans() {
  if (!pendingBegin_.empty()) {
    // Nothing was sent: there is nothing to commit (and no key was taken).
    pendingBegin_.clear();
    TransactionEnded();
    return;
  }
  if (PQstatus(conn_.get()) == CONNECTION_BAD) Fail(nullptr);
  if (!InTransaction()) {
    throw Error(errc::kDatabaseError, kSource,
                "PostgreSQL " + describe_ + ": cannot commit - no transaction is active");
  }
  if (PQtransactionStatus(conn_.get()) == PQTRANS_INERROR) {
    throw Error(errc::kDatabaseError, kSource,
                "PostgreSQL " + describe_ + ": cannot commit a transaction that failed; roll it back");
  }
  // The table outlives the commit: it is made before.
  if (pending_) WritePending();
  ++roundTrips_;
  Result result(PQexec(conn_.get(), "commit"));
  Committed(result.get());
}

void PostgresConnection::Committed(const pg_result* result) {
  const ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK) {
    // A commit that fails ends the transaction on the server; the caller's rollback then has nothing
    // left to undo.
    commitFailed_ = !InTransaction();
    if (commitFailed_) TransactionEnded();
    Fail(result);
  }
  TransactionEnded();
}

std::unique_ptr<ResultReader> PostgresConnection::QueryNativeThenCommit(std::string_view sql,
                                                                        const std::vector<Variant>& params,
                                                                        bool& committed) {
  committed = false;
  SendBegin();
  // Only a statement of the caller's own transaction, open on the server and well, with nothing pending
  // that would have to run first, goes with the commit.
  if (pending_ || ownTransaction_ || prepared_->Capacity() == 0 || PQstatus(conn_.get()) != CONNECTION_OK ||
      PQtransactionStatus(conn_.get()) != PQTRANS_INTRANS)
    return QueryNative(sql, params);
  const std::string text = NativeText(sql, params.size());
  snapshotReads_.clear();
  Result result = RunPrepared(text, params, true, true);
  committed = true;
  return MakeReader(std::move(result), sql);
}

void PostgresConnection::RollbackTrans() {
  if (!pendingBegin_.empty()) {
    // Nothing was sent, so nothing ran that could have lost to another transaction.
    pendingBegin_.clear();
    pending_.reset();
    TransactionEnded();
    return;
  }
  // The rollback would undo the fill: a table not made yet is forgotten; one filled outside a
  // transaction is made first, since there is no transaction of the caller's to undo it.
  if (ownTransaction_) {
    WritePending();
  } else {
    pending_.reset();
  }
  // A session the server ended has no transaction left to undo.
  if (PQstatus(conn_.get()) == CONNECTION_BAD) return;
  if (std::exchange(commitFailed_, false) && !InTransaction()) return;
  if (!InTransaction()) {
    throw Error(errc::kDatabaseError, kSource,
                "PostgreSQL " + describe_ + ": cannot rollback - no transaction is active");
  }
  if (keysHeld_) {
    Control((std::string("rollback; ") + kReleaseKeys).c_str());
    keysHeld_ = false;
  } else {
    Control("rollback");
  }
  TransactionEnded();
  // A conflict that a caller inside the unit caught (the component catches the errors of its own
  // operations) still means that the unit saw a state it may not build on: said here, so that the unit
  // is run again rather than reported on what it saw.
  if (std::exchange(conflicted_, false)) {
    throw Error(errc::kTransactionConflict, kSource,
                "PostgreSQL " + describe_ +
                    ": a statement of the transaction lost to a concurrent transaction; rolled back");
  }
}

}  // namespace tarnwick::data

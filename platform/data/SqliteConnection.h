// SqliteConnection: the embedded connection of the project, a Connection over one SQLite database (a
// file, or ":memory:").
//
// Statements. Execute and Query take the suite's T-SQL and run its SQLite rewrite (RewriteTsql, see
// TsqlRewrite.h); a statement outside the subset raises errc::kUnsupportedSql and runs nothing.
// ExecuteNative and QueryNative take SQLite SQL with `?` placeholders bound from Variants (Empty and
// Null as NULL, Boolean as 1/0, numbers, text, a date as its ISO text); they run one statement each and
// raise errc::kArgumentsWrong for an empty text, a second statement or a wrong number of values. Every
// error of SQLite raises errc::kDatabaseError with source "SqliteConnection" and SQLite's message.
// After any error the connection stays usable.
//
// Temporary tables. `#name` tables live in an in-memory database the connection attaches as "session"
// (kSessionSchema, TsqlRewrite.h), which belongs to this connection alone: two connections on one file
// each have their own #omoutforsettle. Not in SQLite's temp schema: SQLite compiles every prepared
// statement of the connection again after any change of the temp schema, and the component makes and
// drops its list table for every receipt; a change of the session database recompiles only the
// statements that use it. (The preview's shadow tables stay in the temp schema, as they must: only
// there do unqualified names find them first.)
//
// Results. A reader runs its statement when Query returns it (an error surfaces there) and stays valid
// after the connection's last other owner lets go. Column types come from the declared types SQLite
// reports: INT, INTEGER, BIGINT, SMALLINT, TINYINT -> Integer; BIT, BOOL -> Boolean; REAL, FLOAT,
// DOUBLE, NUMERIC, DECIMAL, MONEY -> Double; CHAR, VARCHAR, NVARCHAR, TEXT -> Text; DATE, DATETIME ->
// Date; none, and "NUM" (what a table made by select ... into #t declares for an expression of numeric
// affinity, which may hold dates as well as numbers) -> Unknown, left to the values. A table made by
// select ... into #t declares INT for convert(int, ..), REAL for convert(float, ..) and nothing for other
// expressions.
// GetValue gives Null for NULL, and otherwise: in an Integer column a 32-bit integer when the value fits
// (else a double); in a Boolean column a Boolean (not 0); in a Double column a double; in a Text or Date
// column the text (dates are ISO text in this database and stay text, so that filters and comparisons
// see what the database holds); in an Unknown column the value as stored (integer as above, double or
// text).
//
// Prepared statements are kept by their SQLite text (after the rewrite), up to 64 by default, and bound
// and run again when the same text comes back (see StatementCache.h). A statement of Execute or Query
// (and the connection's own statements for a deferred fill) is kept by its text with the literals of
// its WHERE, ON and HAVING conditions replaced by parameters, and run with their values bound: the
// lists of two receipts that differ in a date or a vendor share one compiled statement. A statement
// that form does not suit (DDL, one with parameters of its own, any text the scanner is unsure of, or
// one whose parameterized form fails to compile) runs as it stands. A statement whose tables were
// dropped and made again since is compiled again by SQLite, with the columns and types of the new tables.
//
// Session tables filled in order. A list is built in three statements: `select ... into #t from ...
// order by F` fills a session table, `select * from #t order by K` reads it back, `drop table #t` drops it.
// Written as they stand, the rows are sorted twice and written to a table that lives for a moment. The
// connection gives the same rows in the same order with one sort and no copy: a fill with an ordering and
// without top (nor distinct) makes the table with its columns and types but without rows, and keeps the
// fill's query. A read of that table answered by the query ordered by K then F (less the terms of F that
// only repeat a name of K, which decide nothing; each name of K standing for one column of the query,
// the rows coming from a sort) gets the table's column names and types;
// the drop drops the empty table. Any other statement, a transaction call or SetDeferredFills(false) first
// writes the rows into the table, in the fill's order, so that whatever else reads or changes it sees the
// table as the fill would have left it. Outside a transaction the fill opens one of the connection's own,
// ended when the rows are written or the table dropped, so that the rows are those the fill would have
// read at its moment. The fill's errors of compilation (a missing column, a table that exists) surface
// from the fill; an error of reading rows (a full disk, an interrupt) from the read.
// The first fill of a form (its table, and its query with the literals of its conditions bound) makes
// the empty table; the connection keeps its CREATE statement and columns. A later fill of that form,
// while the main and temp schemas stay at the versions seen then and no table of that name is in the
// session, makes no table: it is made (and its rows written) only when another statement needs it, and
// a drop while it is not made drops nothing (unless a statement of the connection runs, when the table
// is made for SQLite to refuse the drop as it refuses any), nor does a rollback of the transaction it was
// filled in. So a list that is filled, read and dropped changes no schema, and the statements that read
// the session database are not compiled again; a rollback after a schema change would compile every
// kept statement again.
//
// Journal. A database file is opened in WAL mode (the mode stays with the file), so that readers and
// one writer work at the same time: a reader sees the last commit before its read began and never waits
// for the writer, and the writer never waits for readers. ":memory:" keeps its own journal.
// Commits are kNormal by default on a file (PRAGMA synchronous=NORMAL): in WAL mode a commit writes the
// log without waiting for the disk, which is synced at each checkpoint; a crash of the program loses
// nothing committed, a power loss or a crash of the system may lose the last commits but leaves the
// database whole. SetCommitDurability(kFull) (synchronous=FULL) syncs the log at every commit as well.
//
// Transactions. kWrite (and kLockingWrite) is BEGIN IMMEDIATE: the database's one write lock is taken before
// the first read, so a write unit sees every unit committed before it and none being written (serializable,
// without conflicts to retry). kRead is BEGIN DEFERRED followed by a read of the schema, which fixes the WAL
// snapshot at BeginTransaction. A nested BeginTransaction raises kDatabaseError. ShadowTable copies the
// table's CREATE statement and its indexes into the temp schema (which unqualified names reach first),
// with the rows of the transaction's snapshot; CommitTrans and RollbackTrans drop the copies.
//
// Content stamp. ContentStamp combines SQLite's data version of the main database (which moves when the
// connection sees a commit of another connection, and at this connection's own commits, but not at its
// statements inside a transaction) with a count of this connection's own changes: each run of a statement
// that writes a table of main or temp (the kind of statement is noted when it is compiled, from SQLite's
// authorizer), and each compilation of one. Temp counts because unqualified names find a temp table
// (a shadow) before main's. The session database (`#` tables) is not counted: the component rewrites its
// tables for every receipt, and no statement reads them by a name of the database's tables. A deferred
// fill is neither written nor forced by it.
//
// Failure. The disk full, an I/O error, a read-only or damaged file raise kDatabaseFailure: "database
// FILE: " and SQLite's message. (Other errors of the engine raise kDatabaseError with its message.)
//
// Busy. A lock held by another connection on the same file is waited for up to the busy timeout
// (default 5000 ms); then kDatabaseBusy: "database FILE is locked by another session; gave up after N ms".
// Thread-safety: apartment-bound; one statement at a time. The handle is opened without SQLite's own
// mutex (a lock per call of its interface), so a connection must never be used by two threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Connection.h"

struct sqlite3;

namespace tarnwick::data {

struct OrderedFill;
class StatementCache;

class SqliteConnection final : public Connection {
 public:
  // Opens (creating when missing) the database at path, or a private in-memory one for ":memory:".
  // Raises errc::kDatabaseError when SQLite cannot open it, errc::kArgumentsWrong for a path holding a
  // NUL character (as for a statement holding one).
  static std::shared_ptr<SqliteConnection> Open(std::string_view path);
  ~SqliteConnection() override;

  void Execute(std::string_view sql) override;
  std::unique_ptr<ResultReader> Query(std::string_view sql) override;
  int64_t ExecuteNative(std::string_view sql, const std::vector<automation::Variant>& params) override;
  std::unique_ptr<ResultReader> QueryNative(std::string_view sql,
                                            const std::vector<automation::Variant>& params) override;

  // Called every 16,384 rows a reader hands out, and every few million steps of SQLite's machine while
  // a statement runs (a sort reads all its rows before the first).
  void SetReadProgress(std::function<void(int64_t rows)> callback) override;

  void BeginTransaction(TransactionMode mode) override;
  void BeginTrans() override;
  void CommitTrans() override;
  void RollbackTrans() override;
  bool InTransaction() const override;
  void SetBusyTimeout(std::chrono::milliseconds timeout) override;
  std::chrono::milliseconds BusyTimeout() const override { return busyTimeout_; }
  void SetCommitDurability(CommitDurability durability) override;
  void ShadowTable(std::string_view table) override;
  std::string DatabaseName() const override { return path_; }
  std::optional<uint64_t> ContentStamp() override;

  // The number of statements handed to SQLite through Execute, Query and the native calls, whether they
  // succeeded or not (transaction calls and refused rewrites not counted).
  int64_t StatementCount() const { return statementCount_; }
  // The number of statements SQLite compiled for them: those not found among the kept statements.
  int64_t PrepareCount() const { return prepareCount_; }

  // The number of reads answered from a deferred fill's query.
  int64_t DeferredReadCount() const { return deferredReads_; }
  // Whether fills are deferred as described above (on by default); turning it off writes a deferred fill.
  void SetDeferredFills(bool on);

  // Whether the literals of a statement's conditions are bound as parameters (on by default), so that
  // statements that differ only in those literals share one compiled statement. Rows, order, types and
  // errors are those of the text as it stands.
  void SetBoundLiterals(bool on) { bindLiterals_ = on; }

  // How many prepared statements are kept (0: none, every statement is compiled for its call).
  void SetStatementCacheCapacity(size_t capacity);
  size_t StatementCacheCapacity() const;

  // Called on the connection's thread each time SQLite starts to run a statement of the connection (also
  // its own, and those of a transaction's begin and end): its text, and the text with the values bound
  // to it written in as SQLite writes them (a real with 15 significant digits). For measuring what the
  // connection asks of SQLite; it should not throw (what it throws is dropped, and it misses the
  // statement). An empty function stops it.
  using StatementObserver = std::function<void(std::string_view text, std::string_view expanded)>;
  void ObserveStatements(StatementObserver observer);

 private:
  class Reader;
  struct Closer {
    void operator()(sqlite3* db) const noexcept;
  };

  SqliteConnection(sqlite3* db, std::string path);
  // Raises errc::kDatabaseError with SQLite's message unless rc is a success code.
  void check(int rc) const;
  // A reader of sql (SQLite text) with params bound. Without params, a statement whose conditions
  // compare with literals is compiled and kept with parameters in their place, and run with the
  // literals' values bound (see LiteralParameters.h), unless SetBoundLiterals(false).
  std::unique_ptr<Reader> Prepare(std::string_view sql, const std::vector<automation::Variant>* params);
  // The kept statement of exactly sql, or sql compiled (raises SQLite's error, or kArgumentsWrong for
  // an empty text or a second statement).
  std::unique_ptr<Reader> Compile(std::string_view sql);
  // The statement with its condition literals as bound parameters, or nullptr when it has none to take
  // out or that form does not compile as it should (the text then runs as it stands).
  std::unique_ptr<Reader> CompileWithLiteralsBound(std::string_view sql);
  void Exec(const char* sql);
  // Drops the shadow tables of the transaction that ends; errors are ignored, as the end of the
  // transaction removes them as well.
  void DropShadows() noexcept;

  // What a fill's table is made of: the columns it reports and the statement that makes it empty, as
  // the first such fill made it, valid while the schemas its query reads stay at the versions seen then.
  struct FillShape {
    int64_t mainVersion = 0;
    int64_t tempVersion = 0;
    std::string create;               // CREATE TABLE session."#t"(...)
    std::vector<ColumnInfo> columns;  // as select * from the table reports them
  };
  // A fill whose rows are not written yet.
  struct PendingFill {
    std::string table;     // session."#t"
    std::string query;     // the fill's query without its ordering
    std::string ordering;  // the fill's ordering terms
    bool ownTransaction;   // the connection began a transaction for it
    // The table's shape when the table is not made yet: then nothing of it is in the database until
    // its rows are written, and its drop drops nothing.
    const FillShape* unmade = nullptr;
  };
  // Makes the empty table of an ordered fill (or finds its shape kept) and keeps the fill; false
  // (nothing done) for another text.
  bool DeferFill(const std::string& sql);
  // The kept shape of the fill's table, valid now, or nullptr; key is set to the shape's key.
  const FillShape* KeptShape(const OrderedFill& fill, std::string& key, int64_t& mainVersion,
                             int64_t& tempVersion);
  // Whether the session database holds a table of that (unquoted) name.
  bool SessionTableExists(const std::string& table);
  // The value of a one-integer pragma statement.
  int64_t PragmaInteger(const char* sql);
  // The read of the pending table answered by the fill's query, or nullptr when it cannot be.
  std::unique_ptr<ResultReader> ReadPending(const std::string& sql);
  // Writes the pending fill's rows into its table.
  void WritePending();
  // Runs the drop of the pending table.
  void DropPending(const std::string& drop);

  std::unique_ptr<sqlite3, Closer> db_;
  std::string path_;
  std::chrono::milliseconds busyTimeout_{5000};
  std::vector<std::string> shadows_;
  // Never null; after db_, so that it finalizes its statements before the handle closes.
  std::unique_ptr<StatementCache> cache_;
  int64_t statementCount_ = 0;
  int64_t prepareCount_ = 0;
  std::optional<PendingFill> pending_;
  std::map<std::string, FillShape> shapes_;  // by the fill's table and its query with literals bound
  // The connection's own changes of main or temp: runs and compilations of statements that write them.
  uint64_t ownWrites_ = 0;
  StatementObserver observer_;
  // What the last ContentStamp saw, and the stamp it gave.
  uint32_t stampedVersion_ = 0;
  uint64_t stampedWrites_ = 0;
  uint64_t stamp_ = 0;
  std::function<void(int64_t)> progress_;
  int64_t rowsRead_ = 0;
  bool deferFills_ = true;
  bool bindLiterals_ = true;
  int64_t deferredReads_ = 0;
};

}  // namespace tarnwick::data

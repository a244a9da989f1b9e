// PostgresConnection: a Connection to a PostgreSQL server database over libpq, the server counterpart of
// SqliteConnection with the same contract.
//
// Opening. Open takes a postgresql:// or postgres:// URI as libpq reads it; the password comes from the
// URI, PGPASSWORD or the password file, as libpq finds it. An unreachable server, a refused login or a
// database that does not exist raises errc::kDatabaseError naming the server (host or socket directory,
// port) and the database, never the password.
//
// Statements. Execute and Query take the suite's T-SQL and run its server rewrite (RewriteTsql with
// SqlDialect::kPostgres); a statement outside the subset raises errc::kUnsupportedSql and runs nothing.
// ExecuteNative and QueryNative take the server's SQL with `?` placeholders, sent as the parameters $1, $2,
// ... (never spliced): Empty and Null as NULL, Boolean as 1/0, 16- and 32-bit integers as int4, doubles
// as float8, text and dates (as ISO text) untyped, so that the server reads them as the column they meet.
// They run one statement each and raise errc::kArgumentsWrong for an empty text, a second statement or a
// wrong number of values. An error of the server raises errc::kDatabaseError with source
// "PostgresConnection", the server, the database and the server's message; a serialization failure
// (SQLSTATE 40001) or a deadlock (40P01) raises errc::kTransactionConflict, which the caller may answer by
// running its unit again. A connection whose server went away raises kDatabaseError saying so at every
// later call; its open transaction was discarded by the server, so RollbackTrans then succeeds.
//
// Inside a transaction a statement that fails undoes only itself (each runs under a savepoint), as on
// SQLite: the transaction stays usable.
//
// Prepared statements. The server session keeps the statements of ExecuteNative and QueryNative
// prepared, up to StatementCacheCapacity of them (64 unless set; 0 prepares nothing), so that a text run
// again is neither parsed nor planned again. A statement is kept by its text together with the types its
// values are sent as (int4, float8, untyped), because a prepared statement's parameter types are fixed:
// the same text with values of other types is a statement of its own, and each gives what it would give
// unprepared. Beyond the capacity the one used least recently is deallocated, in the same round trip as
// the next statement and under its savepoint, or not before the rollback in a transaction that failed. A
// statement that fails to prepare raises its own error and is not kept. The server re-plans a kept
// statement when a table it uses changes; one whose result columns changed with it (a table dropped and
// made again) is prepared anew in the same call. ShadowTable lets every kept statement go, as its shadow
// changes what their names mean, and so does the end of a transaction that shadowed. Execute and Query,
// whose texts carry their values, are not kept.
//
// Reads within one snapshot (see also Connection::Prefetch, which fills the same copies in one round trip
// with statements the session has prepared already). Inside a transaction of BeginTransaction(kRead) or
// (kWrite), which sees one snapshot throughout, a QueryNative that only reads (a SELECT without row locks,
// sequences, the clock or the catalog) and ran before with the same values is answered from a copy of its
// first result, without a round trip; any other statement of the connection, and the transaction's end,
// forget the copies. The answer is the server's, since the snapshot cannot change in between.
//
// Temporary tables. `#name` tables are the session's own temporary tables (pg_temp), private to this
// connection and dropped with it.
//
// Session tables filled in order. A list is built in three statements: `select ... into #t from ...
// order by F` fills a temporary table, `select * from #t order by K` reads it back, `drop table #t` drops
// it; written as they stand, the server makes a table in its catalog, writes the rows, sorts them again
// and removes the table. Inside a transaction of BeginTransaction (whose snapshot the rows are read in,
// whenever they are read) a fill with an ordering and without top (nor distinct) is kept, not run: one
// round trip compiles its query and asks whether the session has a table of that name, so that the
// fill's own errors (its syntax, a missing column, a table that exists) surface from the fill, raised by
// the fill as it stands. The read that followed the last fill of the same table goes in that round trip
// too, in place of the compile, and answers the read if the read is that one; if it fails, the fill is
// compiled alone, in a round trip of its own. A read of that table is answered by the fill's query ordered by
// K then F (less the terms of F that only repeat a name of K; each name of K standing for one column of the
// query), whose columns are the table's: a table made from a query has the query's column names and types.
// The drop of a table not made sends nothing, and a rollback forgets it. Any other statement, a read the
// connection cannot answer, CommitTrans, ShadowTable, SetCommitDurability or SetDeferredFills(false)
// first runs the fill as it stands, so that whatever else reads or changes the table sees it as the
// fill would have left it. An error of running the query (a division by zero, say) surfaces from the
// read or the statement that needed the rows. Outside any transaction the same holds in a transaction of
// the connection's own (repeatable read, begun in the fill's round trip), which keeps the fill's moment
// for the read: the drop of the table commits it, and any other statement or call that runs the fill
// runs it in there and commits it before going on; it is not one of the caller's (InTransaction is
// false). In a transaction begun otherwise (an Execute of "begin") fills run as they stand.
//
// Results. A reader holds the whole result of its statement (an error surfaces in the call that runs
// it) and stays valid after the connection's last other owner lets go. Column types come from the
// server: int2, int4, int8 -> Integer; bool -> Boolean; float4, float8, numeric -> Double; text, varchar,
// char, name -> Text; date, timestamp, timestamptz -> Date; anything else -> Text. GetValue gives what
// SqliteConnection gives for the same declared type: Null; a 32-bit integer when it fits (else a double);
// a Boolean; a double; the text, dates as ISO text (YYYY-MM-DD, YYYY-MM-DD HH:MM:SS). StorageOf answers
// Integer for integers and Booleans, Real for the floating and numeric types, Text otherwise.
//
// Column names. The server folds unquoted names to lower case; a reader gives a column the spelling
// the statement wrote it in (an alias, a named column) or, failing that, the spelling given to
// SetNameSpellings (the suite's tables' names), so that "AutoID" reads as AutoID on both engines.
//
// Transactions. BeginTransaction(kWrite) (and BeginTrans) opens a serializable transaction: a concurrent
// unit it conflicts with makes it fail with kTransactionConflict, at a statement or at the commit.
// BeginTransaction(kLockingWrite) opens a read-committed transaction: its locking reads take row locks
// (FOR UPDATE), and it reports no conflict (a deadlock among row locks aside, kTransactionConflict).
// BeginTransaction(kRead) opens a repeatable-read snapshot: it sees what was committed when it began,
// takes no lock a writer waits for and waits for no writer. (Not declared read only: the component's
// temporary tables are created inside it.) A nested BeginTransaction, or a commit or rollback without
// one, raises kDatabaseError. A commit that fails has ended the transaction on the server; the
// RollbackTrans that follows it succeeds. A RollbackTrans of a transaction in which a statement raised
// kTransactionConflict rolls back and then raises kTransactionConflict again: a caller inside the unit
// may have caught the first (the component catches the errors of its operations), and the unit must
// then be run again, not reported on what it saw.
//
// Waiting. A statement waits for a row or table lock up to the busy timeout (the server's lock_timeout,
// default 5000 ms), then raises kDatabaseBusy naming the database and the wait.
//
// Durability. Until SetCommitDurability is called the server's synchronous_commit holds (on unless its
// administrator chose otherwise); kNormal sets it off for the session, kFull on.
//
// ShadowTable(t) copies t, its rows and indexes, into a temporary table of the same name that hides it for
// the rest of the transaction (pg_temp is searched first) and is dropped at its end.
// Thread-safety: apartment-bound; one statement at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/data/Connection.h"

struct pg_conn;
struct pg_result;

namespace tarnwick::data {

class PreparedStatements;

class PostgresConnection final : public Connection {
 public:
  // Connects to the database the URI names. Raises errc::kDatabaseError as above.
  static std::shared_ptr<PostgresConnection> Open(std::string_view uri);
  ~PostgresConnection() override;

  void Execute(std::string_view sql) override;
  std::unique_ptr<ResultReader> Query(std::string_view sql) override;
  int64_t ExecuteNative(std::string_view sql, const std::vector<automation::Variant>& params) override;
  std::unique_ptr<ResultReader> QueryNative(std::string_view sql,
                                            const std::vector<automation::Variant>& params) override;
  std::unique_ptr<ResultReader> QueryNativeThenCommit(std::string_view sql,
                                                      const std::vector<automation::Variant>& params,
                                                      bool& committed) override;
  SqlDialect Dialect() const override { return SqlDialect::kPostgres; }

  void BeginTransaction(TransactionMode mode) override;
  void BeginKeyedWrite(const std::vector<std::string>& keys) override;
  void BeginTrans() override;
  void CommitTrans() override;
  void RollbackTrans() override;
  bool InTransaction() const override;
  void SetBusyTimeout(std::chrono::milliseconds timeout) override;
  std::chrono::milliseconds BusyTimeout() const override { return busyTimeout_; }
  void SetCommitDurability(CommitDurability durability) override;
  void ShadowTable(std::string_view table) override;
  void Prefetch(const std::vector<Read>& reads) override;
  std::vector<Read> TakeSnapshotReads() override;
  std::string DatabaseName() const override { return describe_; }

  // The names whose spelling a reader restores; later calls add to the earlier ones.
  void SetNameSpellings(const std::vector<std::string>& names);
  // How many times the connection has waited for the server since it opened: each statement, pipeline
  // or control command sent is one round trip.
  uint64_t RoundTrips() const { return roundTrips_; }

  // "server HOST:PORT, database NAME", as errors name them.
  const std::string& Describe() const { return describe_; }

  // The rows the last native statement inserted, updated or deleted (0 for a query).
  int64_t ChangedRows() const { return changedRows_; }

  // The number of statements sent to the server through Execute, Query and the native calls, whether they
  // succeeded or not (transaction calls, savepoints, prepares, deallocations and refused rewrites not
  // counted).
  int64_t StatementCount() const { return statementCount_; }

  // How many native statements the session keeps prepared (see above); a smaller number deallocates the
  // ones used least recently at once, 0 all of them.
  void SetStatementCacheCapacity(size_t capacity);
  size_t StatementCacheCapacity() const;

  // The number of reads answered from a deferred fill's query.
  int64_t DeferredReadCount() const { return deferredReads_; }
  // Whether fills are deferred as described above (on by default); turning it off writes a deferred fill.
  void SetDeferredFills(bool on);

 private:
  class Reader;
  struct Closer {
    void operator()(pg_conn* conn) const noexcept;
  };
  struct ResultClearer {
    void operator()(pg_result* result) const noexcept;
  };
  using Result = std::unique_ptr<pg_result, ResultClearer>;
  struct Step;
  // A fill kept, not run: its text, the table as later statements name it, its query, its ordering and
  // the columns its query gives; and the read of it sent ahead, if any, with its rows.
  struct PendingFill {
    std::string sql;
    std::string table;
    std::string query;
    std::string ordering;
    std::vector<std::string> columns;
    std::string readText;
    std::unique_ptr<pg_result, ResultClearer> read;
  };
  // What a fill's round trip found: keep the fill, run it as it stands, or check it again without the
  // read sent ahead (which failed).
  enum class FillCheck { kDeferred, kAsItStands, kWithoutRead };

  PostgresConnection(pg_conn* conn, std::string describe);
  // Sends one statement (params may be null), under a savepoint inside a transaction; raises on failure.
  Result Run(const std::string& sql, const std::vector<automation::Variant>* params);
  // guarded: inside a transaction, under a savepoint released after it (one round trip for the three).
  Result Send(const std::string& sql, const std::vector<automation::Variant>* params, bool guarded);
  // A native statement: prepared and kept where the session can take it, else as Run.
  Result RunNative(const std::string& sql, const std::vector<automation::Variant>& params);
  // Runs a native statement prepared (first preparing it), guarded as Send; raises on failure. commit:
  // the transaction's commit follows it in the same round trip, when it succeeded (see Committed).
  Result RunPrepared(const std::string& sql, const std::vector<automation::Variant>& params, bool guarded,
                     bool commit = false);
  // The commit's answer: the transaction ended, or the commit's error raised.
  void Committed(const pg_result* result);
  // Sends the steps in one round trip (libpq's pipeline) and gives each its first result; null for what
  // was not sent or not answered (the session went).
  std::vector<Result> Pipeline(const std::vector<Step>& steps);
  // Rolls back to the statement's savepoint after it failed inside a transaction.
  void UndoStatement();
  // Deallocates the released names now, where the session can take it.
  void SendReleased();
  // The transaction ended: the statements kept while it shadowed a table go.
  void TransactionEnded();
  // Runs a statement of the project's own (transaction control, savepoints); raises on failure.
  void Control(const char* sql);
  // Keeps an ordered fill of a `#` table instead of running it; false for a statement to run as it stands.
  bool DeferFill(const std::string& sql);
  // One round trip for a fill: its query compiled (or readText run, when given), its columns, and whether
  // the table exists; begin: the connection's own transaction begins in it.
  FillCheck CheckFill(PendingFill& fill, const std::string& readText, bool begin);
  // The read of the pending table answered by the fill's query, or nullptr when it cannot be.
  std::unique_ptr<ResultReader> ReadPending(const std::string& sql, std::string_view spelled);
  // Runs the pending fill as it stands (in its own transaction, then committed, when it has one).
  void WritePending();
  // Ends the pending fill's own transaction, if any: commits it, or rolls it back.
  void EndOwnTransaction(bool commit);
  // The server's view: a transaction is open (the caller's or the connection's own).
  bool ServerInTransaction() const;
  // waited: what a lock wait waited for, where the server does not say (its context).
  [[noreturn]] void Fail(const pg_result* result, std::string_view waited = {}) const;
  std::unique_ptr<Reader> MakeReader(Result result, std::string_view spelled) const;

  std::unique_ptr<pg_conn, Closer> conn_;
  std::string describe_;
  std::unordered_map<std::string, std::string> spellings_;  // lower case -> spelling
  std::chrono::milliseconds busyTimeout_{5000};
  bool commitFailed_ = false;  // the last CommitTrans failed and so ended the transaction
  // A statement of the open transaction raised kTransactionConflict (set where the error is raised).
  mutable bool conflicted_ = false;
  uint64_t roundTrips_ = 0;
  int64_t changedRows_ = 0;
  int64_t statementCount_ = 0;
  // The statements the session holds prepared; never null.
  std::unique_ptr<PreparedStatements> prepared_;
  bool shadowed_ = false;  // the open transaction shadowed a table
  bool snapshot_ = false;  // the open transaction was begun by BeginTransaction, on one snapshot
  // The results of the snapshot's reads by their text and values, until the transaction writes or ends.
  std::unordered_map<std::string, Result> snapshotReads_;
  std::vector<Read> observedReads_;  // since TakeSnapshotReads, at most kObservedReads
  std::string pendingBegin_;         // the BEGIN of BeginTransaction, until the next statement takes it along
  // Sends the waiting BEGIN (the snapshot's first statement), before anything else goes.
  void SendBegin();
  // The statement that takes a keyed write's keys, sent with its BEGIN: session advisory locks, one per
  // key's hash in the order of the hashes, in an implicit transaction of their own before the BEGIN, so
  // that the snapshot is taken once they are held. Empty for any other transaction.
  std::string pendingLocks_;
  std::string pendingKeys_;  // the keys, as a message names them
  bool keysHeld_ = false;    // released as the transaction ends
  // The steps that send the waiting BEGIN (and the keys' locks before it) first in a pipeline, begin
  // being its text; the number of steps added.
  size_t OpeningSteps(std::vector<Step>& steps, const std::string& begin);
  // Checks the results of those steps: a lock or a BEGIN that failed leaves no transaction and no key
  // held, and raises its error.
  void CheckOpening(const std::vector<Result>& results, size_t count);
  // Gives the keys back, if held (with the end of a transaction, or alone).
  void ReleaseKeys();
  std::optional<PendingFill> pending_;
  // The pending fill's transaction of the connection's own: open while pending_ is, outside the caller's.
  bool ownTransaction_ = false;
  bool deferFills_ = true;
  int64_t deferredReads_ = 0;
  // The table and text of the last read a fill answered: the next fill of that table sends it ahead.
  std::pair<std::string, std::string> lastFillRead_;
};

}  // namespace tarnwick::data

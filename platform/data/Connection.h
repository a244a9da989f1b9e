// Connection: an open database session, as the data-access platform offers it. Statements are written
// for the suite's SQL Server; a connection runs them as given (the embedded SQLite connection through a
// rewrite of the T-SQL subset in use, see SqliteConnection.h). Temporary `#` tables belong to one
// connection.
//
// Units of work. BeginTransaction opens a transaction in one of three modes, the same on every engine:
// - kRead: a snapshot. Every statement of the transaction sees the database as it was committed when
//   the transaction began, and nothing committed after. It takes no lock that makes a writer wait and is
//   never made to wait by one. It writes nothing of the database's own tables; the session's
//   temporary tables (`#` tables, shadow tables) may be written.
// - kWrite: serializable. The transaction runs as if no other transaction ran at the same time: what it
//   read stays true until it commits. An engine with a database-wide write lock (SQLite) takes it at
//   BeginTransaction, before the first read, so that two write units never interleave; a server engine
//   runs the transaction serializable and reports a conflict instead.
// - kLockingWrite: a write transaction in which the rows that a locking read returned stay as it read
//   them until the transaction ends: a native SELECT of one table whose text ends with
//   LockingClause(Dialect()). Another session's write of such a row, or its locking read, waits for this
//   transaction to end; a locking read waits for another's lock, and then reads the row as last
//   committed. Every statement reads what was committed before it (a server engine runs it at read
//   committed and reports no conflict for what was not locked); the rows it writes stay locked too. An
//   engine with a database-wide write lock (SQLite) runs it as kWrite, which holds all it reads.
// - A keyed write (BeginKeyedWrite): a write transaction that runs alone among the keyed writes that
//   name one of its keys, in any session: it waits until no other one holds any of them, holds them
//   until it ends, and then sees what was committed once it held them. Keyed writes that share a key
//   thus run one after the other. A row it locks or writes that another session changed since its
//   snapshot raises errc::kTransactionConflict. A server engine runs it at repeatable read; an engine
//   with a database-wide write lock (SQLite) runs it as kWrite.
// A transaction ends with CommitTrans or RollbackTrans. BeginTrans is BeginTransaction(kWrite).
//
// Waiting. A statement or BeginTransaction that needs a lock another session holds waits up to the busy
// timeout (BusyTimeout, default 5000 ms) and then raises errc::kDatabaseBusy, whose description names the
// database and the wait; nothing of the statement is applied. A write transaction that the engine aborts
// because of a concurrent one raises errc::kTransactionConflict: the transaction is rolled back and the
// whole unit may be run again from its beginning.
//
// Thread-safety: apartment-bound; one statement at a time.
// Errors: a statement outside the subset raises errc::kUnsupportedSql naming the construct; an error of
// the database raises errc::kDatabaseError carrying the database's message, or errc::kDatabaseFailure,
// naming the database, when the database itself fails (disk full, I/O error, read-only, damaged): then
// no later statement can be expected to succeed either.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/Object.h"
#include "platform/automation/Variant.h"
#include "platform/data/FieldType.h"
#include "platform/data/SqlDialect.h"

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

  // One value of the current row as the database holds it: `storage` names the member that holds it
  // (none for Null); a text stays valid until the next Next().
  struct StoredValue {
    Storage storage = Storage::Null;
    int64_t integer = 0;
    double real = 0;
    std::string_view text;
  };
  // The values of columns 0 to values.size() - 1 of the current row in one call, each what StorageOf
  // and then GetInt64, GetDouble or GetText give for it (Null where IsNull). A reader that can read a
  // row at less cost than three calls per cell overrides it; the default makes exactly those calls,
  // column by column. REQUIRES: values.size() <= Columns().size().
  virtual void ReadRow(std::span<StoredValue> values) const {
    for (size_t i = 0; i < values.size(); ++i) {
      const int column = static_cast<int>(i);
      StoredValue& value = values[i];
      value.storage = IsNull(column) ? Storage::Null : StorageOf(column);
      switch (value.storage) {
        case Storage::Null:
          break;
        case Storage::Integer:
          value.integer = GetInt64(column);
          break;
        case Storage::Real:
          value.real = GetDouble(column);
          break;
        case Storage::Text:
          value.text = GetText(column);
          break;
      }
    }
  }
};

enum class TransactionMode : uint8_t { kRead, kWrite, kLockingWrite };

// How far a commit is made to last before CommitTrans returns.
// - kNormal: a commit survives a crash of the program; the last commits before a power loss or a crash
//   of the operating system (on a server engine, of the server) may be lost, never half of one, and the
//   database stays whole. The commit waits for no disk write.
// - kFull: a commit that returned survives a power loss too; each commit waits for its log to reach
//   the disk.
enum class CommitDurability : uint8_t { kNormal, kFull };

class Connection : public automation::Object {
 public:
  std::string ClassName() const override { return "Connection"; }

  // Runs a statement whose result is not kept.
  virtual void Execute(std::string_view sql) = 0;
  // Runs a query and returns a reader over its rows.
  virtual std::unique_ptr<ResultReader> Query(std::string_view sql) = 0;
  // Runs a statement the project builds itself, with its values bound to `?` placeholders (never
  // spliced into the text). Native SQL of the engine, not T-SQL. Gives the number of rows the statement
  // inserted, updated or deleted (0 for a statement of another kind).
  virtual int64_t ExecuteNative(std::string_view sql, const std::vector<automation::Variant>& params) = 0;
  virtual std::unique_ptr<ResultReader> QueryNative(std::string_view sql,
                                                    const std::vector<automation::Variant>& params) = 0;
  // QueryNative, and where the engine can send them together (a server: in one round trip), the commit of
  // the caller's open transaction right after the statement; committed says whether it did (the
  // transaction then has ended), else the caller commits. A failed statement commits nothing. The
  // statement must write nothing the caller would not commit: the commit goes whatever its rows say.
  virtual std::unique_ptr<ResultReader> QueryNativeThenCommit(std::string_view sql,
                                                              const std::vector<automation::Variant>& params,
                                                              bool& committed) {
    committed = false;
    return QueryNative(sql, params);
  }

  // The engine the native statements are written for. Statements the project builds keep to what both
  // engines read alike; where they cannot (the schema's declarations), they ask this.
  virtual SqlDialect Dialect() const { return SqlDialect::kSqlite; }

  // Reports reading: callback(rows) with the number of rows this connection's readers have handed out
  // since it was set, called now and then while statements run and their rows are read, so that a host
  // can show that a long list is loading. An empty callback stops it. The callback must not use the
  // connection and must not throw. A connection that cannot report ignores it (the default).
  virtual void SetReadProgress(std::function<void(int64_t rows)> callback) { (void)callback; }

  // Opens a transaction in the mode (see the top of this file). Raises errc::kDatabaseBusy when the lock
  // stays held past the busy timeout, errc::kDatabaseError when a transaction is already open.
  virtual void BeginTransaction(TransactionMode mode) = 0;
  // Opens a keyed write (see the top of this file); its wait for another session's keys counts against
  // the busy timeout. Raises as BeginTransaction. REQUIRES: keys is not empty.
  virtual void BeginKeyedWrite(const std::vector<std::string>& keys) {
    (void)keys;
    BeginTransaction(TransactionMode::kWrite);
  }
  // BeginTransaction(TransactionMode::kWrite).
  virtual void BeginTrans() = 0;
  virtual void CommitTrans() = 0;
  virtual void RollbackTrans() = 0;
  // True between BeginTransaction and the end of that transaction.
  virtual bool InTransaction() const = 0;

  // How long a statement waits for a lock another session holds before it raises errc::kDatabaseBusy.
  // REQUIRES: timeout > 0.
  virtual void SetBusyTimeout(std::chrono::milliseconds timeout) = 0;
  virtual std::chrono::milliseconds BusyTimeout() const = 0;

  // Sets how far the session's later commits are made to last (CommitDurability). Until it is called
  // the engine's choice holds: kNormal on an SQLite file (SqliteConnection.h), the server's own setting
  // on a server. A connection to an engine without the choice ignores it (the default).
  // REQUIRES: no transaction is open (errc::kArgumentsWrong otherwise).
  virtual void SetCommitDurability(CommitDurability durability) { (void)durability; }

  // Hides the table for the rest of the open transaction behind a session-private copy of its rows and
  // indexes: statements naming it without a schema read and write the copy, and the database's own table
  // stays as it is. The copies end with the transaction, however it ends. So a read transaction can run
  // writes that no other session ever sees and that take no write lock.
  // REQUIRES: a transaction is open; the table exists and is not shadowed yet.
  virtual void ShadowTable(std::string_view table) = 0;

  // Reads sent ahead. A connection a round trip away from its engine may run the reads together (one
  // round trip) inside a transaction and answer each later QueryNative of the same text and values
  // from what it got, until the transaction writes or ends. In a transaction that sees one snapshot
  // (kRead, kWrite) that is what the read would give; in kLockingWrite it is what the read gave when it
  // was sent, so a caller sends ahead there only what it reads right away. A read that fails here is
  // dropped silently and fails where it is asked for. The reads must be SELECTs; a locking read takes
  // its locks here. A connection in process, or outside a transaction, does nothing (the default).
  struct Read {
    std::string sql;
    std::vector<automation::Variant> params;
  };
  virtual void Prefetch(const std::vector<Read>& reads) { (void)reads; }
  // The snapshot reads (SELECTs without locks) QueryNative ran since the last call, in order, so that a
  // caller repeating a unit can send the next one's ahead; none where the connection does not keep them.
  virtual std::vector<Read> TakeSnapshotReads() { return {}; }

  // The database as an operator names it in messages: the file, or the server and database without a
  // password.
  virtual std::string DatabaseName() const = 0;

  // A value that differs from an earlier call's whenever what this connection's statements read of the
  // database's own tables may have changed since that call: by a statement of this connection (also one
  // not committed yet, and a table of the session that hides one of the database's), or by a commit of
  // another session (in another process too) that this connection may see. Equal values thus mean that
  // every read made after the first call reads what it would read now, so that a caller may keep what
  // it derived from such reads. Only equality means something; a value says nothing by itself. Reading
  // it writes nothing, waits for nothing and starts no transaction. Outside a transaction it may stand
  // for the database as the connection last saw it: a later read that sees a newer state gives a new
  // value. nullopt when the engine cannot tell (the default; a server engine).
  virtual std::optional<uint64_t> ContentStamp() { return std::nullopt; }
};

using ConnectionRef = std::shared_ptr<Connection>;

}  // namespace tarnwick::data

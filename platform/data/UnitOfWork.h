// UnitOfWork: a transaction held by a scope. It begins in the constructor; Commit ends it; leaving the
// scope any other way (a return, an exception) rolls it back, quietly: the error that led there is the
// one reported, never the rollback's.
//
//   data::UnitOfWork unit(conn, data::TransactionMode::kWrite);
//   WriteRows(conn);
//   unit.Commit();
//
// Rollback ends it early and lets its error through (a rollback can say that the unit must run again:
// kTransactionConflict). A transaction the engine ended itself (SQLite does on a full disk) is not
// rolled back again. Thread-safety: as the connection.
#pragma once

#include <string>
#include <vector>

#include "platform/data/Connection.h"

namespace tarnwick::data {

class UnitOfWork {
 public:
  // Raises what BeginTransaction raises.
  UnitOfWork(Connection& conn, TransactionMode mode) : conn_(conn) { conn_.BeginTransaction(mode); }
  // A keyed write (Connection::BeginKeyedWrite); raises what that raises.
  UnitOfWork(Connection& conn, const std::vector<std::string>& keys) : conn_(conn) {
    conn_.BeginKeyedWrite(keys);
  }
  ~UnitOfWork() {
    if (open_) RollbackQuietly(conn_);
  }
  UnitOfWork(const UnitOfWork&) = delete;
  UnitOfWork& operator=(const UnitOfWork&) = delete;

  // Commits; raises what CommitTrans raises, and the unit is then rolled back when the scope ends.
  void Commit() {
    conn_.CommitTrans();
    open_ = false;
  }
  // Rolls back now; raises what RollbackTrans raises.
  void Rollback() {
    open_ = false;
    if (conn_.InTransaction()) conn_.RollbackTrans();
  }

  // Rolls back the open transaction, if any, and raises nothing.
  static void RollbackQuietly(Connection& conn) noexcept {
    try {
      if (conn.InTransaction()) conn.RollbackTrans();
    } catch (...) {
      // The error that led here is the one to report.
    }
  }

 private:
  Connection& conn_;
  bool open_ = true;
};

}  // namespace tarnwick::data

// SettlementRun: settles (or reverses) receipts one after the other, each receipt one unit of work, so
// that several operators' runs on one database never lose or double a settlement.
//
// Apply. Each receipt is one write unit (Connection.h, TransactionMode::kWrite): the receipt is read
// again, the whole road runs (standard materials, list, spreading, AllowSettle, the "already settled"
// check), and an admissible result is written by SettlementJournal's WriteSettlement with its re-checks;
// the unit commits when written and rolls back otherwise. A unit thus sees every receipt committed
// before it, by this run or another session, and nothing of one being written. A unit the engine aborts
// for a concurrent one (a serialization failure, a deadlock) runs again from its beginning after a short
// randomized back-off, for as long as RunRequest::conflictBound allows; then the run stops at that
// receipt (RunStopped). A run never goes on past a receipt it could not write: a later receipt of the
// same vendor or order line could take the rows that one needed.
//
// Apply with snapshot roads (RunRequest::snapshotRoads, for several appliers at once: ParallelRun.h).
// The road runs in a read transaction, which takes no write lock, and only an admissible result opens
// the write unit. In the same transaction the basis the road was built on is read (the settled and the
// issued quantity of every issue row of the receipt's vendor or order line, a superset of what any list
// of the receipt offers; the receipt's row, its material fee and its journal), and the write is planned
// there (SettlementJournal's PlanSettlement, with its re-checks) when the basis covers every row it
// touches. The unit first reads the basis again. Only when all is as the snapshot read it does the
// planned write run (WritePlan), or, without a plan, WriteSettlement with its re-checks. When anything
// differs, or the write refuses, the unit is rolled back and the receipt runs again as above, its road
// inside the write unit, so that the answer is always the one a unit with the road inside gives. A result
// that is not admissible is reported as the snapshot gave it: a unit would have rolled it back. A write unit
// the engine aborts for a concurrent one runs again on the same road while the basis holds, up to
// kWriteAttempts times, and then the receipt's unit as above. With a WriteGate the write goes through
// it, and the receipt's second run holds it: the writes of several runs may then share one unit and its
// commit (see WriteGate), each receipt still written only on its unchanged basis.
//
// Preview (no apply). The whole run is one read transaction: it takes no write lock and waits for no
// writer. It runs the receipts in the same order and on the same rules as apply, each on the ones
// before: an admissible result that more receipts follow is written, as apply would write it, into
// session-private shadows of the tables the journal writes (Connection::ShadowTable); the last one is
// only checked. The transaction is rolled back at the end (Finish, or the destructor), so nothing lasts.
//
// Options. A settlement runs with the options of the request. A reversal runs with the options its
// receipt was settled with, as the journal's latest header keeps them, except those the operator named
// (RunRequest::given); a journal older than headers leaves the request's.
//
// Inputs. Each receipt's inputs are checked (ReceiptInputs.h) with verdicts the run keeps for its
// connection: the reads receipts share are made again only when the connection's ContentStamp says the
// database may have changed since. A committed journal write of the run's own is the one change that
// keeps them (InputChecks::CarryOver); another session's commit, or any other write, has them read again.
//
// Errors: a database that stays locked past the busy timeout, or that fails as a whole (disk full, I/O
// error, read-only: errc::kDatabaseFailure), ends the run: Settle raises RunStopped after rolling the
// unit back (only while its transaction is open, so that the first error is the one reported), and the
// receipts before it stay as they were committed. Any other error
// of a unit becomes the receipt's runtime entry; the run goes on with the next receipt.
// Thread-safety: apartment-bound, as the connection.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/ReceiptInputs.h"
#include "host/SettleSession.h"
#include "platform/automation/Error.h"

namespace tarnwick::host {

// How long a receipt's unit may keep losing to concurrent units (serialization failures, deadlocks)
// before the run stops at that receipt.
inline constexpr std::chrono::milliseconds kConflictBound{120000};
// How often a snapshot road's write unit runs again after a conflict, before the receipt's unit does.
inline constexpr int kWriteAttempts = 20;

struct PendingWrite;  // a road's write waiting at a WriteGate (SettlementRun.cpp)

// Held around the write units of runs that share one engine-wide write lock (SQLite) in one process,
// so that the lock passes from one run to the next at once instead of through the engine's busy wait
// (which sleeps in steps of up to 100 ms), and so that the writes that come to it together share one
// commit. The run that finds the gate free writes every write waiting there (its own among them) in
// one write unit, each on the basis its road read, and commits them together; the others wait for
// their writes and go on. When any of the group cannot be written as its road built it (its basis
// changed, a re-check refused it, it failed), nothing of the group is kept and each is written again in
// a unit of its own, so that every receipt's answer is the one of its own unit. Once closed, a write
// that comes to the gate, or waits at it, raises RunStopped without being written: the run is being
// stopped.
class WriteGate {
 public:
  // The gate held while it lives: made once no run writes (raising RunStopped when the gate is
  // closed), and then no write passes until it ends. A receipt's run with the road inside the unit
  // holds one.
  class Turn {
   public:
    explicit Turn(WriteGate& gate);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    WriteGate& gate_;
  };

  void Close() { closed_ = true; }
  // How many writes wait for their turn.
  size_t Waiting();

  // Writes a group of waiting writes and sets each one's outcome or error; raises nothing.
  using GroupWriter = std::function<void(const std::vector<PendingWrite*>& group)>;
  // Hands the write to the gate and returns once it is done, by this run or another. The run that finds
  // the gate free takes every write waiting there, its own among them, and hands them to its
  // writeGroup outside the gate's lock; the others wait. A write that comes to a closed gate, or waits
  // at it, gets RunStopped as its error without being written.
  void Submit(PendingWrite& write, const GroupWriter& writeGroup);

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::vector<PendingWrite*> waiting_;  // guarded by mutex_
  bool held_ = false;                   // guarded by mutex_: a run writes, or a Turn lives
  std::atomic<bool> closed_{false};
};

struct RunRequest {
  bool reverse = false;
  bool apply = false;
  std::string issueWhere;
  SettleSettings settings;
  struct Given {
    bool materials = false, attach = false, period = false, quantityDecimals = false;
  } given;  // the settings the operator named
  std::string operatorName;
  // With apply: each receipt's road in a read snapshot and the write unit for the write only (see the
  // top of this file). Without apply it changes nothing.
  bool snapshotRoads = false;
  // With snapshotRoads: the gate of the runs sharing the database's write lock, or none.
  std::shared_ptr<WriteGate> writeGate;
  // With apply: how long a receipt may keep losing to concurrent units (see kConflictBound).
  std::chrono::milliseconds conflictBound = kConflictBound;
};

// The run ended part way: the database stayed locked (busy()), or failed. what() names the database and
// the wait or the engine's message.
class RunStopped : public std::runtime_error {
 public:
  RunStopped(const std::string& message, bool busy) : std::runtime_error(message), busy_(busy) {}
  bool busy() const { return busy_; }

 private:
  bool busy_;
};

class SettlementRun {
 public:
  // receiptCount: how many receipts the run will settle (a preview shadows only when more than one).
  // Raises UsageError as SettleSession does for the request's settings.
  SettlementRun(data::ConnectionRef conn, RunRequest request, size_t receiptCount);
  ~SettlementRun();
  SettlementRun(const SettlementRun&) = delete;
  SettlementRun& operator=(const SettlementRun&) = delete;

  // The next receipt of the run, as one unit. Raises RunStopped (see above).
  ReceiptResult Settle(const ReceiptRow& receipt);
  // Ends a preview's transaction; nothing for apply.
  void Finish();

  // The session of the request's settings (its period and formats are the run's).
  SettleSession& Session() { return *session_; }
  // The run's connection (for a host's progress display; the run owns its transactions).
  data::Connection& Database() { return *conn_; }

 private:
  ReceiptResult SettleOnce(const ReceiptRow& receipt);
  // The receipt's unit with the road inside it (apply), or the preview's step.
  ReceiptResult SettleInUnit(const ReceiptRow& receipt);
  // The road in a read snapshot, then a write unit that writes only what was built on an unchanged
  // basis; the receipt again by SettleInUnit otherwise.
  ReceiptResult SettleFromSnapshot(const ReceiptRow& receipt);
  // The session for a receipt: the request's, or for a reversal one with the journal's options.
  SettleSession& SessionFor(int32_t receiptId);
  // Writes the result in the open write unit, by its plan when given, and commits it when written (the
  // refusal, the unit left open to be rolled back, otherwise); the kept input verdicts follow the commit.
  std::optional<Refusal> WriteAndCommit(const WriteRequest& write,
                                        const std::optional<SettlementPlan>& plan = std::nullopt);
  // The write in a write unit of its own, when its basis holds: true when written and committed, false
  // when the basis changed or WriteSettlement refused (the unit rolled back). A unit the engine aborts
  // for a concurrent one runs again, up to kWriteAttempts times.
  bool WriteOnBasis(const PendingWrite& write);
  // The write through the request's gate (above): true when written and committed, false as above.
  // Raises what the write raised, or RunStopped when the gate was closed.
  bool WriteAtGate(PendingWrite& write);
  // Writes a group taken from the gate and sets each one's outcome or error.
  void WriteGroup(const std::vector<PendingWrite*>& group) noexcept;
  [[noreturn]] void Stop(const automation::Error& cause);
  // Sends ahead, in one round trip where the engine is a server, the reads the last receipt's road made,
  // turned to this receipt (its id, line and vendor for the last one's).
  void SendReadsAhead(const ReceiptRow& receipt);
  // Keeps the reads this receipt's road made, for the next.
  void KeepReads(const ReceiptRow& receipt);

  data::ConnectionRef conn_;
  RunRequest request_;
  size_t receiptCount_;
  size_t done_ = 0;
  bool shadowed_ = false;
  InputChecks inputChecks_;  // before the sessions, which point to it
  std::unique_ptr<SettleSession> session_;
  std::map<std::string, std::unique_ptr<SettleSession>> others_;  // by their options
  std::vector<data::Connection::Read> reads_;                     // the last road's, of readsOf_
  std::optional<ReceiptRow> readsOf_;
};

}  // namespace tarnwick::host

// SettlementRun: settles (or reverses) receipts one after the other, one unit of work per receipt.
// Several operators' runs on one database never lose or double a settlement.
//
// Apply (SettleInUnit):
// - Each receipt is one write unit, a keyed write (Connection::BeginKeyedWrite) keyed by the receipt's
//   vendor and order line: units of any run that list by the same vendor or by the same line run one
//   after the other, and each sees what the one before committed.
// - Inside it: the receipt is read again, the whole road runs, and an admissible result is written by
//   WriteSettlement (SettlementJournal.h) with its re-checks.
// - The unit commits when written and rolls back otherwise. It sees every receipt committed before it,
//   and nothing of one being written.
//
// Conflicts (Settle):
// - A unit the engine aborts (serialization failure, deadlock) runs again from its beginning.
// - Each attempt waits a randomized back-off, for as long as RunRequest::conflictBound allows.
// - Then the run stops at that receipt (RunStopped). It never goes past a receipt it could not write:
//   a later receipt of the same vendor or line could take the rows that one needed.
//
// Apply with snapshot roads (SettleFromSnapshot; RunRequest::snapshotRoads, used by ParallelRun.h on an
// engine with a database-wide write lock):
// - The road runs in a read transaction, which takes no write lock.
// - In the same snapshot the basis is read: the settled and issued quantity of every issue row of the
//   receipt's vendor or line, the receipt's row and fee, its journal. The write is planned there
//   (PlanSettlement) when the basis covers every row it touches.
// - The write unit (kLockingWrite) reads the basis again, locking it. Only when it is unchanged does
//   the plan (WritePlan), or WriteSettlement, run.
// - When anything differs, or the write refuses, the receipt runs again in a unit with its road
//   inside. So the answer is always the one that unit gives.
// - A result that is not admissible is reported as the snapshot gave it.
// - A write unit that loses to a concurrent one runs again on the same road while the basis holds,
//   up to kWriteAttempts times.
// - With a WriteGate the write goes through it (see WriteGate); the receipt's second run holds it.
//
// Preview (no apply):
// - The whole run is one read transaction: no write lock, no wait for a writer.
// - Each receipt is judged on the ones before: an admissible result that more receipts follow is
//   written into session-private shadows of the journal's tables (Connection::ShadowTable).
// - The transaction is rolled back at the end (Finish, or the destructor).
//
// Round trips: each road sends the last receipt's reads, turned to this one, ahead (Connection::
// Prefetch); a server answers them in one round trip.
//
// Options: a settlement runs with the request's. A reversal runs with those its receipt was settled
// with (the journal's latest header), except the ones the operator named (RunRequest::given).
//
// Inputs: checked per receipt (ReceiptInputs.h). The verdicts on shared reads are kept while the
// connection's ContentStamp says nothing else wrote (InputChecks::CarryOver).
//
// Errors:
// - A database that stays locked past the busy timeout, or that fails as a whole (errc::
//   kDatabaseFailure), ends the run: Settle rolls the unit back and raises RunStopped. The receipts
//   before it stay committed.
// - Any other error of a unit becomes the receipt's runtime entry, and the run goes on.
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

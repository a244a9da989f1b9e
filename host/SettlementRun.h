// SettlementRun: settles (or reverses) receipts one after the other, each receipt one unit of work, so
// that several operators' runs on one database never lose or double a settlement.
//
// Apply. Each receipt is one write unit (Connection.h, TransactionMode::kWrite): the receipt is read
// again, the whole road runs (standard materials, list, spreading, AllowSettle, the "already settled"
// check), and an admissible result is written by SettlementJournal's WriteSettlement with its re-checks;
// the unit commits when written and rolls back otherwise. A unit thus sees every receipt committed
// before it, by this run or another session, and nothing of one being written. A unit the engine aborts
// for a concurrent one runs again from its beginning, up to kUnitAttempts times.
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
// Errors: a database that stays locked past the busy timeout, or that fails as a whole (disk full, I/O
// error, read-only: errc::kDatabaseFailure), ends the run: Settle raises RunStopped after rolling the
// unit back (only while its transaction is open, so that the first error is the one reported), and the
// receipts before it stay as they were committed. Any other error
// of a unit becomes the receipt's runtime entry; the run goes on with the next receipt.
// Thread-safety: apartment-bound, as the connection.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/SettleSession.h"
#include "platform/automation/Error.h"

namespace tarnwick::host {

inline constexpr int kUnitAttempts = 5;

struct RunRequest {
  bool reverse = false;
  bool apply = false;
  std::string issueWhere;
  SettleSettings settings;
  struct Given {
    bool materials = false, attach = false, period = false, quantityDecimals = false;
  } given;  // the settings the operator named
  std::string operatorName;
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

 private:
  ReceiptResult SettleOnce(const ReceiptRow& receipt);
  // The session for a receipt: the request's, or for a reversal one with the journal's options.
  SettleSession& SessionFor(int32_t receiptId);
  [[noreturn]] void Stop(const automation::Error& cause);

  data::ConnectionRef conn_;
  RunRequest request_;
  size_t receiptCount_;
  size_t done_ = 0;
  bool shadowed_ = false;
  std::unique_ptr<SettleSession> session_;
  std::map<std::string, std::unique_ptr<SettleSession>> others_;  // by their options
};

}  // namespace tarnwick::host

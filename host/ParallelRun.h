// ParallelRun: the receipts of one run settled (or previewed) by several jobs at once, each a thread of
// its own with its own connection and its own SettlementRun, so that the run gives the answers, the
// journal and the report of one SettlementRun over the same receipts.
//
// Dealing (DealReceipts). Receipts that a list may give the same issue rows are never in two groups: a
// list by inventory offers the rows of the receipt's vendor, a list by order those of its order line, so
// receipts of one vendor or of one order line that issue rows carry, and transitively all that are
// joined so, form one block.
// A block goes whole into one group, in the run's order (so a vendor's receipts keep their date order,
// newest first for a reversal); blocks go, the largest first, to the group with the fewest receipts.
//
// Why the answers are those of one run. A receipt's road reads the issue rows of its block, its own
// receipt row and journal, and tables no settlement writes (orders, materials, the BOM, periods); its
// write changes only the rows its list offered, its receipt and its journal. So a job never reads what
// another job writes, and each receipt sees exactly what it would see in one run: every receipt of its
// block before it, committed (apply) or written into the job's shadows (preview). With apply on a
// server engine, each job runs the units of one run (SettlementRun.h), keyed by vendor and line: the
// receipts of two blocks share no key, so the jobs never wait for each other. On SQLite, whose write
// lock is the database's, each job runs its roads in read snapshots and takes the write lock only for
// the write (RunRequest::snapshotRoads), through a WriteGate, where the writes that come together share
// one commit; a write whose basis another session changed meanwhile runs again with the road inside the
// unit, so a session outside the run gets the guarantees of one run's units too.
// A preview's jobs each read their own snapshot, taken as they start: a session that commits while
// they start may be seen by some jobs and not by others.
//
// Results. Run hands each result to deliver on the calling thread in the run's order: receipt i once
// every receipt before it is done (a reorder buffer); progress gets the count done by all jobs as it
// grows. A RunStopped in one job (a busy database, a failing one) stops the others before their next
// receipt; Run then delivers, still in the run's order, every receipt that was done, and says where
// and why it stopped.
//
// Errors: the constructor raises the first error of a job's opening (the opener's, or SettlementRun's
// UsageError), once every job has ended; Run raises the first error a job raised that is no RunStopped
// (after delivering what was done and ending every job), or what deliver or progress raised (after
// ending every job).
// Thread-safety: one thread drives an object; the jobs' threads are its own and end with Run or the
// destructor. The opener is called on the jobs' threads, one call per job.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/Receipts.h"
#include "host/SettlementRun.h"

namespace tarnwick::host {

inline constexpr int kMaxJobs = 64;

// The order lines that issue rows carry, as DealReceipts takes them.
std::set<std::string> LinesOfIssueRows(data::Connection& conn);

// The receipts' indices dealt into at most jobs groups (fewer when there are fewer blocks), each in the
// run's order, none empty. lines: the order lines that issue rows carry (LinesOfIssueRows); a receipt's
// line that none carries joins it to no other receipt. REQUIRES: jobs >= 1.
std::vector<std::vector<size_t>> DealReceipts(const std::vector<ReceiptRow>& receipts, int jobs,
                                              const std::set<std::string>& lines);

using ConnectionOpener = std::function<data::ConnectionRef()>;

struct ParallelOutcome {
  bool stopped = false;  // a job's RunStopped ended the run part way
  size_t stoppedAt = 0;  // the index of the receipt whose unit met it
  std::string message;   // its what()
  bool busy = false;     // its busy()
  size_t done = 0;       // receipts done (and delivered)
};

class ParallelRun {
 public:
  // Deals the receipts (in the run's order; the lines read on a connection of open's, on the calling
  // thread) and starts one job per group: each opens its connection with open and builds its
  // SettlementRun for the request (with apply, with snapshotRoads set), then waits for Run. An apply on
  // SQLite passes its writes through the request's WriteGate, or one of its own when it has none.
  // REQUIRES: 1 <= jobs <= kMaxJobs.
  ParallelRun(ConnectionOpener open, RunRequest request, std::vector<ReceiptRow> receipts, int jobs);
  ~ParallelRun();
  ParallelRun(const ParallelRun&) = delete;
  ParallelRun& operator=(const ParallelRun&) = delete;

  // The number of jobs started (at most the blocks of the receipts).
  int Jobs() const;

  using Deliver = std::function<void(size_t index, ReceiptResult& result)>;
  using Progress = std::function<void(size_t done)>;
  // Runs every job to its end (see the top of this file). Called once.
  ParallelOutcome Run(const Deliver& deliver, const Progress& progress);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarnwick::host

// SettleCommand: settles (or reverses) a list of receipts in order through one run (host::SettlementRun:
// each receipt one unit of work) or several jobs at once (host::ParallelRun), and writes the report.
// Shared by `settle` and `demo`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/Report.h"
#include "host/ParallelRun.h"
#include "host/Receipts.h"
#include "host/SettlementRun.h"

namespace tarnwick::cli {

struct SettleOutcome {
  int receipts = 0;
  int admissible = 0;
  int applied = 0;
  bool stopped = false;     // the database stayed locked or failed: the run ended part way
  bool outputLost = false;  // the report could not be written (a full disk, a closed pipe)
  int signal = 0;           // SIGINT or SIGTERM stopped the run at a receipt's end

  // 0 every receipt admissible, 1 some not, 3 stopped or the report lost, 128 + the signal.
  int ExitCode() const;
};

// "1 receipt", "2 receipts".
std::string CountOf(size_t count, const std::string& noun);

// Runs every receipt, writing each result to the report as it is done.
// - With apply, an admissible result is persisted before the next receipt runs: the next one sees it.
// - A refused one is named on err with its entries (when nameRefusals).
// - When the database stays locked past the busy wait, the run ends at once: err names the database,
//   the wait, the receipts applied before and those not run.
// - SIGINT and SIGTERM (host/StopRequest.h), and a report that out no longer takes, stop the run before
//   its next receipt: err names the cause, the receipts applied and those not run.
SettleOutcome SettleReceipts(host::SettlementRun& run, const host::RunRequest& request,
                             const std::vector<host::ReceiptRow>& receipts, bool nameRefusals,
                             ReportWriter& report, std::ostream& out, std::ostream& err);

// The same for a run in several jobs (host::ParallelRun): the results reported in the run's order, the
// progress of all jobs. When one job meets a busy or failing database:
// - every job stops before its next receipt;
// - what was done is reported;
// - err names the receipt, the cause, what was applied and how many receipts were not run.
SettleOutcome SettleInJobs(host::ParallelRun& run, const host::RunRequest& request,
                           const std::vector<host::ReceiptRow>& receipts, bool nameRefusals,
                           ReportWriter& report, std::ostream& out, std::ostream& err);

// The login name of the user running the program, for the journal when --operator is not given.
std::string LoginName();

}  // namespace tarnwick::cli

// SettleCommand: settles (or reverses) a list of receipts in order through one session, persists the
// admissible results when asked, and writes the report. Shared by `settle` and `demo`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/Report.h"
#include "host/Receipts.h"
#include "host/SettleSession.h"

namespace tarnwick::cli {

struct SettleRun {
  bool reverse = false;
  bool apply = false;
  std::string issueWhere;
  bool nameRefusals = true;  // with apply: name each receipt not applied on err
};

struct SettleOutcome {
  int receipts = 0;
  int admissible = 0;
  int applied = 0;
};

// Runs every receipt, writing each result to the report as it is done. With apply, an admissible result
// is persisted (SettlementJournal) before the next receipt runs, so that the next one sees it; a refused
// one is named on err with its entries.
SettleOutcome SettleReceipts(data::ConnectionRef conn, host::SettleSession& session,
                             const std::vector<host::ReceiptRow>& receipts, const SettleRun& run,
                             ReportWriter& report, std::ostream& err);

}  // namespace tarnwick::cli

#include "cli/SettleCommand.h"

#include <iostream>

#include "cli/Commands.h"
#include "cli/Progress.h"
#include "cli/SettleOptions.h"
#include "host/Database.h"
#include "host/SettlementJournal.h"
#include "host/UsageError.h"
#include "platform/automation/Error.h"

namespace tarnwick::cli {

SettleOutcome SettleReceipts(data::ConnectionRef conn, host::SettleSession& session,
                             const std::vector<host::ReceiptRow>& receipts, const SettleRun& run,
                             ReportWriter& report, std::ostream& err) {
  SettleOutcome outcome;
  Progress progress(err, static_cast<int>(receipts.size()));
  for (const host::ReceiptRow& receipt : receipts) {
    host::ReceiptResult result = session.Run(receipt, run.reverse, run.issueWhere);
    if (run.apply && result.Admissible()) {
      try {
        host::ApplySettlement(*conn, result);
        result.applied = true;
      } catch (const automation::Error& e) {
        host::EntryResult failed;
        failed.kind = "runtime";
        failed.text = host::HostText(session.Language(), host::Text::kApplyFailed, {e.description()});
        failed.key = std::string(host::HostTextKey(host::Text::kApplyFailed));
        failed.args = {automation::Variant(e.description())};
        result.entries.push_back(std::move(failed));
      }
    }
    ++outcome.receipts;
    if (result.Admissible()) ++outcome.admissible;
    if (result.applied) ++outcome.applied;

    progress.Hide();
    if (run.apply && run.nameRefusals && !result.applied) {
      err << "tarnwick: receipt " << result.id << " not applied:";
      for (const host::EntryResult& e : result.entries) err << " [" << e.kind << "] " << e.text << ';';
      err << '\n';
    }
    report.Receipt(result);
    std::cout.flush();
    progress.Show(outcome.receipts);
  }
  progress.Hide();
  report.Finish();
  return outcome;
}

int RunSettle(const SettleOptions& o, std::ostream& out, std::ostream& err, bool quiet) {
  host::SettleSettings settings = SettleSettingsFrom(o.road);
  settings.tolerance = o.tolerance;
  const ReportFormat format = ParseReportFormat(o.road.format);
  SettleRun run;
  run.reverse = o.reverse;
  run.apply = o.apply;
  run.issueWhere = o.road.issueWhere;
  run.nameRefusals = !quiet;

  data::ConnectionRef conn = host::OpenDatabase(o.road.db, true);
  CheckIssueWhere(*conn, run.issueWhere);
  // A reversal releases the newest settlements first, as they were built on the older ones.
  const std::vector<host::ReceiptRow> receipts = host::SelectReceipts(*conn, o.receipts, o.where, run.reverse);
  if (receipts.empty()) {
    if (!quiet) err << "tarnwick: no receipt matches the choice\n";
    return 0;
  }
  host::SettleSession session(conn, settings);

  ReportOptions options;
  options.lang = settings.lang;
  options.quantity = session.QuantityFormat();
  options.csvRaw = o.csvRaw;
  options.bom = o.bom;
  const auto report = MakeReport(format, out, options);
  const SettleOutcome outcome = SettleReceipts(conn, session, receipts, run, *report, err);
  return outcome.admissible == outcome.receipts ? 0 : 1;
}

}  // namespace tarnwick::cli

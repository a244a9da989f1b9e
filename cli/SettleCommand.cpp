/*
 * Turns the parsed settle options into a run request, selects the receipts and sends them through
 * one run on a single connection or through several jobs that open their own. Both ways hand each
 * result to Take, which keeps the counts, the list of ids for a stop message and the report, so
 * they report alike. The progress bar is hidden before a result or a message is written and shown
 * again afterwards. The exit code is 0 when each receipt was admissible or none matched, 1 when
 * some were not, and 3 when the run stopped part way.
 */
#include "cli/SettleCommand.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "cli/Commands.h"
#include "cli/Progress.h"
#include "cli/SettleOptions.h"
#include "cli/TextWidth.h"
#include "frame/NumberFormat.h"
#include "host/Database.h"
#include "host/ParallelRun.h"
#include "host/SettlementJournal.h"
#include "host/UsageError.h"
#include "platform/automation/Error.h"

namespace tarnwick::cli {
namespace {

host::RunRequest RunRequestFrom(const SettleOptions& o) {
  host::RunRequest request;
  request.settings = SettleSettingsFrom(o.road);
  request.settings.tolerance = o.tolerance;
  request.reverse = o.reverse;
  request.apply = o.apply;
  request.issueWhere = o.road.issueWhere;
  request.given.materials = o.road.materialsGiven;
  request.given.attach = o.road.attachGiven;
  request.given.period = o.road.periodGiven;
  request.given.quantityDecimals = o.road.decimalsGiven;
  request.operatorName = o.operatorName.empty() ? LoginName() : o.operatorName;
  // An empty name was replaced above, so this catches one made only of spaces and tabs, before the
  // database is opened.
  if (request.operatorName.find_first_not_of(" \t") == std::string::npos) {
    throw host::UsageError("--operator: the name is empty");
  }
  return request;
}

// What the outcome, stderr and the report take of one result, in the run's order.
void Take(const host::ReceiptResult& result, const host::RunRequest& request, bool nameRefusals,
          ReportWriter& report, std::ostream& err, SettleOutcome& outcome, std::string& applied) {
  ++outcome.receipts;
  if (result.Admissible()) ++outcome.admissible;
  if (result.applied) ++outcome.applied;
  // A preview applies nothing, so there the list takes the admissible receipts instead; ids 7 and
  // 9 give "7, 9". With apply, a receipt that was admissible but not applied stays out of it.
  if (result.applied || (!request.apply && result.Admissible())) {
    applied += (applied.empty() ? "" : ", ") + std::to_string(result.id);
  }
  // A preview does not name its refusals on err; they appear only in the report.
  if (request.apply && nameRefusals && !result.applied) {
    err << "tarnwick: receipt " << result.id << " not applied:";
    for (const host::EntryResult& e : result.entries)
      err << " [" << e.kind << "] " << TerminalSafe(e.text) << ';';
    err << '\n';
  }
  report.Receipt(result);
  std::cout.flush();
}

const char* AgainHint(bool busy) {
  return busy ? "Run the command again once the other session is done."
              : "Run the command again once the database can be written (space, permissions).";
}

}  // namespace

SettleOutcome SettleReceipts(host::SettlementRun& run, const host::RunRequest& request,
                             const std::vector<host::ReceiptRow>& receipts, bool nameRefusals,
                             ReportWriter& report, std::ostream& err) {
  SettleOutcome outcome;
  std::string applied;
  Progress progress(err, static_cast<int>(receipts.size()));
  // A receipt of a great many issue rows takes a while to list: the rows read for it so far are shown
  // from the connection's first report on, in place of the bar of receipts.
  Progress reading(err, 0, "issue rows read");
  for (const host::ReceiptRow& receipt : receipts) {
    if (Progress::Visible()) {
      // The row count takes the place of the receipt bar on err, so the bar is hidden before the
      // count is drawn. The callback is set anew for each receipt.
      run.Database().SetReadProgress([&](int64_t rows) {
        progress.Hide();
        reading.ShowCount(rows);
      });
    }
    host::ReceiptResult result;
    try {
      result = run.Settle(receipt);
      reading.Hide();
    } catch (const host::RunStopped& e) {
      reading.Hide();
      progress.Hide();
      outcome.stopped = true;
      // The stopped receipt never reached Take, so outcome.receipts counts only those before it.
      // Of 10 receipts with a stop at the fourth, it is 3, and 10 - 3 - 1 = 6 come after. The one
      // being run is always uncounted, so the subtraction cannot fall below zero.
      err << "tarnwick: the run stopped at receipt " << receipt.id << ": " << e.what() << ".\n"
          << "tarnwick: " << (request.apply ? "applied" : "previewed")
          << " before it: " << (applied.empty() ? std::string("none") : applied) << " (" << outcome.receipts
          << " of " << receipts.size() << " receipts); receipt " << receipt.id << " and the "
          << receipts.size() - static_cast<size_t>(outcome.receipts) - 1 << " after it were not run. "
          << AgainHint(e.busy()) << '\n';
      break;
    }
    progress.Hide();
    Take(result, request, nameRefusals, report, err, outcome, applied);
    progress.Show(outcome.receipts);
  }
  progress.Hide();
  // The callback refers to progress and reading, which end with this function, while the run and
  // its connection belong to the caller; it must be taken off before the return.
  run.Database().SetReadProgress({});
  // A stopped run is not finished, but the report is in either case, so that what was done before
  // the stop still gets its closing part.
  if (!outcome.stopped) run.Finish();
  report.Finish();
  return outcome;
}

SettleOutcome SettleInJobs(host::ParallelRun& run, const host::RunRequest& request,
                           const std::vector<host::ReceiptRow>& receipts, bool nameRefusals,
                           ReportWriter& report, std::ostream& err) {
  SettleOutcome outcome;
  std::string applied;
  Progress progress(err, static_cast<int>(receipts.size()));
  // The first callback takes one finished result, the second the number done so far over all jobs.
  // They change outcome, applied and the report without a lock, so they rely on Run not calling
  // them at the same time.
  const host::ParallelOutcome ended = run.Run(
      [&](size_t, host::ReceiptResult& result) {
        progress.Hide();
        Take(result, request, nameRefusals, report, err, outcome, applied);
      },
      [&](size_t done) { progress.Show(static_cast<int>(done)); });
  progress.Hide();
  if (ended.stopped) {
    outcome.stopped = true;
    // stoppedAt is a position in receipts, not a receipt id.
    const int64_t id = receipts[ended.stoppedAt].id;
    // With 10 receipts and 6 reported, 10 - 6 - 1 = 3 others were not run. They need not follow
    // the stopped one in the list, since the jobs advance side by side.
    err << "tarnwick: the run stopped at receipt " << id << ": " << ended.message << ".\n"
        << "tarnwick: " << (request.apply ? "applied" : "previewed") << ": "
        << (applied.empty() ? std::string("none") : applied) << " (" << outcome.receipts << " of "
        << receipts.size() << " receipts, in " << run.Jobs() << " jobs); receipt " << id << " and "
        << receipts.size() - static_cast<size_t>(outcome.receipts) - 1
        << " others were not run: each job stopped before its next receipt. " << AgainHint(ended.busy)
        << '\n';
  }
  report.Finish();
  return outcome;
}

std::string LoginName() {
  // The account of the effective user comes first, as the environment variables can be set to any
  // text. They are used only when the account has no name, and the last resort is the number, as
  // in "uid 1000", so the result is never empty.
  if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name != nullptr && *pw->pw_name) {
    return pw->pw_name;
  }
  for (const char* name : {"LOGNAME", "USER"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value) return value;
  }
  return "uid " + std::to_string(geteuid());
}

int RunSettle(const SettleOptions& o, std::ostream& out, std::ostream& err, bool quiet) {
  const host::RunRequest request = RunRequestFrom(o);
  const ReportFormat format = ParseReportFormat(o.road.format);

  data::ConnectionRef conn = OpenSettleDatabase(o.road);
  CheckIssueWhere(*conn, request.issueWhere);
  // A reversal releases the newest settlements first, as they were built on the older ones.
  const std::vector<host::ReceiptRow> receipts = host::SelectReceipts(*conn, o.receipts, o.where, request.reverse);
  // An empty choice is not an error: it returns 0 before a report writer is made, so out receives
  // nothing.
  if (receipts.empty()) {
    if (!quiet) err << "tarnwick: no receipt matches the choice\n";
    return 0;
  }
  ReportOptions options;
  options.lang = request.settings.lang;
  options.csvRaw = o.csvRaw;
  options.bom = o.bom;
  SettleOutcome outcome;
  if (o.jobs <= 1) {
    host::SettlementRun run(conn, request, receipts.size());
    // The run must exist before the report, because the quantity format comes from its session.
    options.quantity = run.Session().QuantityFormat();
    const auto report = MakeReport(format, out, options);
    outcome = SettleReceipts(run, request, receipts, !quiet, *report, err);
  } else {
    // The jobs get their connections from the factory below, so this one, needed only for the
    // check and the selection, is let go first.
    conn.reset();
    host::ParallelRun run([&o] { return OpenSettleDatabase(o.road); }, request, receipts, o.jobs);
    // No single session stands for all jobs, so the format is built from the requested decimals.
    options.quantity = frame::NumberFormat::WithDecimals(request.settings.quantityDecimals);
    const auto report = MakeReport(format, out, options);
    outcome = SettleInJobs(run, request, receipts, !quiet, *report, err);
  }
  // A stop outranks the rest: it gives 3 even if the receipts reached were all admissible.
  // Otherwise admissibility decides, not whether anything was applied, so a preview of 5 receipts
  // with 4 admissible returns 1.
  if (outcome.stopped) return 3;
  return outcome.admissible == outcome.receipts ? 0 : 1;
}

}  // namespace tarnwick::cli

/*
 * Runs a chosen list of receipts through settlement or reversal, writes the report as results
 * arrive, and turns the way the run ended into an exit code. RunSettle builds the request, opens
 * the database, selects the receipts and hands them to SettleReceipts for one job or SettleInJobs
 * for several. Both pass their results through Take, which updates the SettleOutcome and the list
 * of ids used in the closing messages. A signal or a lost output becomes a stop request that takes
 * effect between receipts. The report is finished before that request is looked at for the last
 * time.
 */
#include "cli/SettleCommand.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "cli/Commands.h"
#include "cli/FdOutput.h"
#include "cli/Progress.h"
#include "cli/SettleOptions.h"
#include "cli/TextWidth.h"
#include "frame/NumberFormat.h"
#include "host/Database.h"
#include "host/ParallelRun.h"
#include "host/StopRequest.h"
#include "host/UsageError.h"
#include "host/journal/SettlementJournal.h"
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
  // The given flags travel beside the values, so that a default can be told apart from the same
  // value typed by the operator.
  request.given.materials = o.road.materialsGiven;
  request.given.attach = o.road.attachGiven;
  request.given.period = o.road.periodGiven;
  request.given.quantityDecimals = o.road.decimalsGiven;
  request.operatorName = o.operatorName.empty() ? LoginName() : o.operatorName;
  if (request.operatorName.find_first_not_of(" \t") == std::string::npos) {
    throw host::UsageError("--operator: the name is empty");
  }
  return request;
}

// What the outcome, stderr and the report take of one result, in the run's order. A report that can no
// longer be written stops the run before its next receipt.
void Take(const host::ReceiptResult& result, const host::RunRequest& request, bool nameRefusals,
          ReportWriter& report, std::ostream& out, std::ostream& err, SettleOutcome& outcome,
          std::string& applied) {
  ++outcome.receipts;
  if (result.Admissible()) ++outcome.admissible;
  if (result.applied) ++outcome.applied;
  // In a preview nothing is applied, so the list takes the admissible ids instead: with receipts
  // 4, 5 and 6, of which 5 is refused, it reads "4, 6".
  if (result.applied || (!request.apply && result.Admissible())) {
    applied += (applied.empty() ? "" : ", ") + std::to_string(result.id);
  }
  if (request.apply && nameRefusals && !result.applied) {
    err << "tarnwick: receipt " << result.id << " not applied:";
    for (const host::EntryResult& e : result.entries)
      err << " [" << e.kind << "] " << TerminalSafe(e.text) << ';';
    err << '\n';
  }
  report.Receipt(result);
  // Flushing after each receipt brings a write error to light now; otherwise buffered text could
  // hide the failure while further receipts are applied.
  out.flush();
  if (!out) host::RequestStop(host::kStopOutputLost);
}

const char* AgainHint(bool busy) {
  return busy ? "Run the command again once the other session is done."
              : "Run the command again once the database can be written (space, permissions).";
}

std::string SignalName(int signal) {
  return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "signal " + std::to_string(signal);
}

// After a stop request (a signal, a report that could not be written), the report's end written: what
// the run did and did not do, on err. firstNotRun: the receipt the run would have taken next (0: none,
// or several jobs' receipts).
void SayStopped(const SettleOutcome& outcome, const host::RunRequest& request, const std::string& applied,
                size_t total, int64_t firstNotRun, std::ostream& out, std::ostream& err) {
  // Receipts count once Take has seen them: 5 in total with 2 taken leaves 3, told as the first
  // one not run "and the 2 after it".
  const size_t notRun = total - static_cast<size_t>(outcome.receipts);
  if (outcome.outputLost) {
    err << "tarnwick: " << OutputFailure(out, "standard output") << "; the report is incomplete"
        << (notRun > 0 ? "; the run stopped before its next receipt" : "") << ".\n";
    if (auto* fd = dynamic_cast<FdOutput*>(out.rdbuf())) fd->MarkReported();
  } else {
    err << "tarnwick: stopped by " << SignalName(outcome.signal)
        << (notRun > 0 ? " before the next receipt" : " after the last receipt") << ".\n";
  }
  err << "tarnwick: " << (request.apply ? "applied" : "previewed") << ": "
      << (applied.empty() ? std::string("none") : applied) << " (" << outcome.receipts << " of "
      << CountOf(total, "receipt") << ")";
  if (notRun > 0 && firstNotRun > 0) {
    err << "; receipt " << firstNotRun
        << (notRun == 1 ? std::string(" was") : " and the " + std::to_string(notRun - 1) + " after it were")
        << " not run";
  } else if (notRun > 0) {
    // With several jobs the receipts left over need not follow one another, so only their number
    // is given.
    err << "; " << CountOf(notRun, "receipt") << (notRun == 1 ? " was" : " were")
        << " not run: each job stopped before its next receipt";
  }
  err << ".\n";
}

// The stop request, if one was made during the run, in the outcome.
void TakeStopRequest(SettleOutcome& outcome, std::ostream& out) {
  // Must come after report.Finish: a failure in the report's last lines may show only in this
  // flush, and is then recorded like one met earlier.
  out.flush();
  if (!out) host::RequestStop(host::kStopOutputLost);
  const int cause = host::StopCause();
  if (cause == host::kStopOutputLost) {
    outcome.outputLost = true;
  } else if (cause != 0) {
    outcome.signal = cause;
  }
}

// While it lives, an apply's closed stdout (a reader that went away: `| head`) is a write error that
// stops the run at a receipt's end with its summary, instead of SIGPIPE ending it unreported.
class PipeErrorsReported {
 public:
  explicit PipeErrorsReported(bool apply) : apply_(apply) {
    if (!apply_) return;
    struct sigaction ignore {};
    // With SIGPIPE ignored, a write to a closed pipe fails with EPIPE instead, which lets the
    // stream report a failure that Take and TakeStopRequest can see.
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_);
  }
  ~PipeErrorsReported() {
    if (apply_) sigaction(SIGPIPE, &saved_, nullptr);
  }
  PipeErrorsReported(const PipeErrorsReported&) = delete;
  PipeErrorsReported& operator=(const PipeErrorsReported&) = delete;

 private:
  bool apply_;
  struct sigaction saved_ {};
};

}  // namespace

std::string CountOf(size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

int SettleOutcome::ExitCode() const {
  // The order matters: a failed database or a lost report wins over a signal, and a signal over
  // refused receipts. SIGINT (2) gives 130 and SIGTERM (15) gives 143; 6 receipts with 5
  // admissible give 1.
  if (stopped || outputLost) return 3;
  if (signal != 0) return 128 + signal;
  return admissible == receipts ? 0 : 1;
}

SettleOutcome SettleReceipts(host::SettlementRun& run, const host::RunRequest& request,
                             const std::vector<host::ReceiptRow>& receipts, bool nameRefusals,
                             ReportWriter& report, std::ostream& out, std::ostream& err) {
  // Drops a request left by an earlier run in this process. It comes before the signal guard is
  // set up, so that a signal caught from then on is not wiped out.
  host::ClearStopRequest();
  const host::StopOnSignals signals;
  const PipeErrorsReported pipe(request.apply);
  SettleOutcome outcome;
  std::string applied;
  Progress progress(err, static_cast<int>(receipts.size()));
  // A receipt of a great many issue rows takes a while to list: the rows read for it so far are shown
  // from the connection's first report on, in place of the bar of receipts.
  Progress reading(err, 0, "issue rows read");
  int64_t firstNotRun = 0;
  for (const host::ReceiptRow& receipt : receipts) {
    // The receipt boundary: a stop requested meanwhile ends the run here.
    if (host::StopRequested()) {
      // firstNotRun stays 0 when the stop comes during the last receipt, since the loop then ends
      // without getting here.
      firstNotRun = receipt.id;
      break;
    }
    if (Progress::Visible()) {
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
      // The receipt that threw never reached Take, so outcome.receipts does not include it: a
      // failure on the 4th of 10 leaves the count at 3, and 10 - 3 - 1 = 6 come after it.
      outcome.stopped = true;
      err << "tarnwick: the run stopped at receipt " << receipt.id << ": " << e.what() << ".\n"
          << "tarnwick: " << (request.apply ? "applied" : "previewed")
          << " before it: " << (applied.empty() ? std::string("none") : applied) << " (" << outcome.receipts
          << " of " << CountOf(receipts.size(), "receipt") << "); receipt " << receipt.id << " and the "
          << receipts.size() - static_cast<size_t>(outcome.receipts) - 1 << " after it were not run. "
          << AgainHint(e.busy()) << '\n';
      break;
    }
    progress.Hide();
    Take(result, request, nameRefusals, report, out, err, outcome, applied);
    progress.Show(outcome.receipts);
  }
  progress.Hide();
  // The callback holds references to this function's progress objects, so it is taken off the
  // connection before they go out of scope.
  run.Database().SetReadProgress({});
  // A run stopped by the database is not finished, while one ended by a signal or a lost output
  // is. The report gets its end either way.
  if (!outcome.stopped) run.Finish();
  report.Finish();
  if (!outcome.stopped) {
    TakeStopRequest(outcome, out);
    if (outcome.outputLost || outcome.signal != 0)
      SayStopped(outcome, request, applied, receipts.size(), firstNotRun, out, err);
  }
  return outcome;
}

SettleOutcome SettleInJobs(host::ParallelRun& run, const host::RunRequest& request,
                           const std::vector<host::ReceiptRow>& receipts, bool nameRefusals,
                           ReportWriter& report, std::ostream& out, std::ostream& err) {
  host::ClearStopRequest();
  const host::StopOnSignals signals;
  const PipeErrorsReported pipe(request.apply);
  SettleOutcome outcome;
  std::string applied;
  Progress progress(err, static_cast<int>(receipts.size()));
  const host::ParallelOutcome ended = run.Run(
      [&](size_t, host::ReceiptResult& result) {
        progress.Hide();
        Take(result, request, nameRefusals, report, out, err, outcome, applied);
      },
      [&](size_t done) { progress.Show(static_cast<int>(done)); });
  progress.Hide();
  if (ended.stopped) {
    outcome.stopped = true;
    // stoppedAt is an index into receipts, not an id, so the list must be the one the ParallelRun
    // was built with.
    const int64_t id = receipts[ended.stoppedAt].id;
    err << "tarnwick: the run stopped at receipt " << id << ": " << ended.message << ".\n"
        << "tarnwick: " << (request.apply ? "applied" : "previewed") << ": "
        << (applied.empty() ? std::string("none") : applied) << " (" << outcome.receipts << " of "
        << CountOf(receipts.size(), "receipt") << ", in " << run.Jobs() << " jobs); receipt " << id << " and "
        << receipts.size() - static_cast<size_t>(outcome.receipts) - 1
        << " others were not run: each job stopped before its next receipt. " << AgainHint(ended.busy)
        << '\n';
  }
  report.Finish();
  if (!outcome.stopped) {
    TakeStopRequest(outcome, out);
    if (outcome.outputLost || outcome.signal != 0)
      SayStopped(outcome, request, applied, receipts.size(), 0, out, err);
  }
  return outcome;
}

// The account of the effective user id comes first; LOGNAME and USER serve only when that lookup
// gives no name. With none of them set, user id 1001 becomes "uid 1001", so the result is not
// empty.
std::string LoginName() {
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
  // Tried before the selection, so a bad condition is an error even when no receipt matches.
  CheckIssueWhere(*conn, request.issueWhere);
  // A reversal releases the newest settlements first, as they were built on the older ones.
  const std::vector<host::ReceiptRow> receipts =
      host::SelectReceipts(*conn, o.receipts, o.where, request.reverse);
  // An empty choice is not a failure: the exit code is 0, and quiet leaves out the note.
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
    options.quantity = run.Session().QuantityFormat();
    const auto report = MakeReport(format, out, options);
    outcome = SettleReceipts(run, request, receipts, !quiet, *report, out, err);
  } else {
    // Lets go of the connection used for the selection; the jobs get theirs from the lambda below.
    conn.reset();
    host::ParallelRun run([&o] { return OpenSettleDatabase(o.road); }, request, receipts, o.jobs);
    // There is no single session to ask here, so the format comes from the requested decimals.
    options.quantity = frame::NumberFormat::WithDecimals(request.settings.quantityDecimals);
    const auto report = MakeReport(format, out, options);
    outcome = SettleInJobs(run, request, receipts, !quiet, *report, out, err);
  }
  return outcome.ExitCode();
}

}  // namespace tarnwick::cli

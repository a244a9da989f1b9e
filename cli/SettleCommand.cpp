#include "cli/SettleCommand.h"

#include <iostream>
#include <limits>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "cli/SettleOptions.h"
#include "host/Database.h"
#include "host/SettlementJournal.h"
#include "host/UsageError.h"
#include "platform/automation/Error.h"

namespace tarnwick::cli {
namespace {

constexpr OptionSpec kOptions[] = {
    {"receipt", true, true}, {"where", true},  {"issue-where", true}, {"reverse"},
    {"materials", true},     {"attach", true}, {"period", true},      {"quantity-decimals", true},
    {"max-rows", true},      {"apply"},        {"format", true},      {"lang", true},
};

}  // namespace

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
        result.entries.push_back(
            {"runtime", host::HostText(session.Language(), host::Text::kApplyFailed, {e.description()})});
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

int RunSettle(const Args& words, std::ostream& out, std::ostream& err) {
  const ParsedArgs args = ParseArgs("settle", words, kOptions);
  RequirePositional(args, "settle", 1, 1, "settle DB [options]; see tarnwick help");
  const host::SettleSettings settings = SettleSettingsFrom(args);
  const ReportFormat format = ParseReportFormat(args.Value("format", "table"));
  std::vector<int32_t> ids;
  for (const std::string& text : args.Values("receipt")) {
    ids.push_back(
        static_cast<int32_t>(ParseWholeNumber("--receipt", text, 1, std::numeric_limits<int32_t>::max())));
  }
  SettleRun run;
  run.reverse = args.Has("reverse");
  run.apply = args.Has("apply");
  run.issueWhere = args.Value("issue-where");

  data::ConnectionRef conn = host::OpenDatabase(args.positional[0], true);
  CheckIssueWhere(*conn, run.issueWhere);
  // A reversal releases the newest settlements first, as they were built on the older ones.
  const std::vector<host::ReceiptRow> receipts =
      host::SelectReceipts(*conn, ids, args.Value("where"), run.reverse);
  if (receipts.empty()) {
    err << "tarnwick: no receipt matches the choice\n";
    return 0;
  }
  host::SettleSession session(conn, settings);

  ReportOptions options;
  options.lang = settings.lang;
  options.quantity = session.QuantityFormat();
  const auto report = MakeReport(format, out, options);
  const SettleOutcome outcome = SettleReceipts(conn, session, receipts, run, *report, err);
  return outcome.admissible == outcome.receipts ? 0 : 1;
}

}  // namespace tarnwick::cli

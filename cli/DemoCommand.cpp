#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cli/Commands.h"
#include "cli/Language.h"
#include "cli/SettleCommand.h"
#include "cli/SettleOptions.h"
#include "host/Database.h"
#include "host/DatabaseSchema.h"
#include "host/DemoData.h"
#include "host/UsageError.h"
#include "host/journal/SettlementJournal.h"

namespace tarnwick::cli {
namespace {

namespace fs = std::filesystem;

// The directory given, or ./tarnwick-demo, or, when the working directory is not writable,
// $TMPDIR/tarnwick-demo (/tmp without TMPDIR).
fs::path DemoDirectory(const DemoOptions& o) {
  std::error_code ec;
  if (!o.dir.empty()) {
    const fs::path dir = o.dir;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir))
      throw host::UsageError("--dir: cannot use " + dir.string() + " as a directory");
    return dir;
  }
  fs::path dir = "tarnwick-demo";
  fs::create_directories(dir, ec);
  if (!ec && fs::is_directory(dir) && access(dir.c_str(), W_OK) == 0) return dir;
  const char* tmp = std::getenv("TMPDIR");
  dir = fs::path(tmp && *tmp ? tmp : "/tmp") / "tarnwick-demo";
  fs::create_directories(dir, ec);
  if (ec)
    throw host::UsageError("cannot create a demo directory (tried ./tarnwick-demo and " + dir.string() + ")");
  return dir;
}

}  // namespace

int RunDemo(const DemoOptions& o, std::ostream& out, std::ostream& err) {
  host::SettleSettings settings;
  settings.lang = ResolveLang(o.lang);

  const std::string path = (DemoDirectory(o) / "tarnwick-demo.db").string();
  const bool existed = fs::exists(path);
  data::ConnectionRef conn = host::OpenDatabase(path, false);
  // On a kept database this adds what a newer program needs (the journal's headers).
  host::CreateDatabaseSchema(*conn);
  if (!existed) {
    host::FillDemoData(*conn, host::DemoSize{});
    out << host::HostText(settings.lang, host::Text::kDemoCreated, {path}) << "\n\n";
  } else {
    out << host::HostText(settings.lang, host::Text::kDemoUsing, {path}) << "\n\n";
  }

  // On a database kept from an earlier run, the receipts applied then hold their settlement; settling
  // them again would only be refused. They are named and left alone; the rest is settled as before.
  std::vector<host::ReceiptRow> receipts;
  std::string settledBefore;
  for (host::ReceiptRow& receipt : host::SelectReceipts(*conn, {}, "", false)) {
    if (existed && host::HoldsSettlement(*conn, receipt.id)) {
      settledBefore += (settledBefore.empty() ? "" : ", ") + std::to_string(receipt.id);
    } else {
      receipts.push_back(std::move(receipt));
    }
  }
  if (!settledBefore.empty()) {
    out << host::HostText(settings.lang, host::Text::kDemoAlreadySettled, {settledBefore}) << "\n\n";
  }
  host::RunRequest request;
  request.apply = true;
  request.settings = settings;
  request.operatorName = LoginName();
  host::SettlementRun run(conn, request, receipts.size());
  ReportOptions options;
  options.lang = settings.lang;
  options.quantity = run.Session().QuantityFormat();
  options.showRows = false;
  const auto report = MakeTableReport(out, options);
  // The report shows why a receipt was refused.
  const SettleOutcome outcome = SettleReceipts(run, request, receipts, false, *report, out, err);
  const host::SettleSession& session = run.Session();
  out << '\n'
      << host::HostText(settings.lang, host::Text::kDemoClosing,
                        {std::to_string(session.CurrentPeriod()), path})
      << '\n';
  // The demo has refused receipts by design: it ran through, and that is what its exit code says.
  return outcome.ExitCode() == 1 ? 0 : outcome.ExitCode();
}

}  // namespace tarnwick::cli

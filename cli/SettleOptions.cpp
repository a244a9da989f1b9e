/*
 * Turns the shared command options into run settings and a configured database connection, and
 * tries the operator's issue condition in one query before a run uses it.
 */
#include "cli/SettleOptions.h"

#include <chrono>

#include "cli/Language.h"
#include "host/Database.h"
#include "host/IssueCondition.h"
#include "host/SqlHints.h"
#include "host/UsageError.h"
#include "host/journal/SettlementJournal.h"
#include "platform/automation/Error.h"

namespace tarnwick::cli {

host::SettleSettings SettleSettingsFrom(const RoadOptions& o) {
  host::SettleSettings s;
  // Unmatched text falls to the last mode: "order" is 1, "bom" is 2 and the rest is 3; likewise
  // attach gives 2 for all but "order".
  s.materialsMode = o.materials == "order" ? 1 : o.materials == "bom" ? 2 : 3;
  s.attachMode = o.attach == "order" ? 1 : 2;
  s.period = o.period;
  s.quantityDecimals = static_cast<int16_t>(o.quantityDecimals);
  s.maxRows = o.maxRows;
  s.lang = ResolveLang(o.lang);
  return s;
}

data::ConnectionRef OpenSettleDatabase(const RoadOptions& o) {
  data::ConnectionRef conn = host::OpenDatabase(o.db, true);
  conn->SetBusyTimeout(std::chrono::milliseconds(o.busyTimeoutMs));
  ApplySynchronous(*conn, o.synchronous);
  return conn;
}

void ApplySynchronous(data::Connection& conn, const std::string& synchronous) {
  if (synchronous.empty()) return;
  conn.SetCommitDurability(synchronous == "full" ? data::CommitDurability::kFull
                                                 : data::CommitDurability::kNormal);
}

void CheckIssueWhere(data::Connection& conn, const std::string& condition) {
  if (condition.find_first_not_of(" \t\r\n") == std::string::npos) return;
  // This has to come before the text is joined into the query. The parentheses there keep a
  // condition such as a = 1 or b = 2 together as one term.
  host::RequireStandaloneIssueCondition(condition);
  try {
    conn.Query("select count(*) from recordoutlist where (" + condition + ")")->Next();
  } catch (const automation::Error& e) {
    throw host::UsageError("--issue-where: the database rejected the condition '" + condition +
                           "': " + e.description() + host::SqlHint(e.description()));
  }
}

}  // namespace tarnwick::cli

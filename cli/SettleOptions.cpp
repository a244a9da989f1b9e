#include "cli/SettleOptions.h"

#include <chrono>
#include <limits>
#include <string_view>

#include "cli/Language.h"
#include "host/Database.h"
#include "host/SettlementJournal.h"
#include "host/UsageError.h"
#include "platform/automation/Error.h"

namespace tarnwick::cli {

host::SettleSettings SettleSettingsFrom(const ParsedArgs& args) {
  static constexpr std::string_view kMaterials[] = {"order", "bom", "manual"};
  static constexpr std::string_view kAttach[] = {"order", "inventory"};
  host::SettleSettings s;
  const std::string materials = args.Choice("materials", kMaterials, "order");
  s.materialsMode = materials == "order" ? 1 : materials == "bom" ? 2 : 3;
  s.attachMode = args.Choice("attach", kAttach, "order") == "order" ? 1 : 2;
  // Every period of 1 or more: those after the twelfth (a year-end adjustment period) cut off at its end.
  s.period = static_cast<int32_t>(args.Int("period", 1, std::numeric_limits<int32_t>::max(), 0));
  // No more decimals than the journal stores.
  s.quantityDecimals = static_cast<int16_t>(args.Int("quantity-decimals", 0, host::kStoredDecimals, 2));
  s.maxRows = static_cast<int32_t>(args.Int("max-rows", 0, std::numeric_limits<int32_t>::max(), 0));
  s.lang = ResolveLang(args.Value("lang"));
  return s;
}

data::ConnectionRef OpenSettleDatabase(const ParsedArgs& args) {
  const int64_t timeout =
      args.Int("busy-timeout", 1, std::numeric_limits<int32_t>::max(), kDefaultBusyTimeoutMs);
  data::ConnectionRef conn = host::OpenDatabase(args.positional.at(0), true);
  conn->SetBusyTimeout(std::chrono::milliseconds(timeout));
  return conn;
}

void CheckIssueWhere(data::Connection& conn, const std::string& condition) {
  if (condition.find_first_not_of(" \t\r\n") == std::string::npos) return;
  try {
    conn.Query("select count(*) from recordoutlist where (" + condition + ")")->Next();
  } catch (const automation::Error& e) {
    throw host::UsageError("--issue-where: the database rejected the condition '" + condition +
                           "': " + e.description());
  }
}

}  // namespace tarnwick::cli

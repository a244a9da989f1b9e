/*
 * Decides which columns are held to the stored scale, and finds a value's excess decimals by
 * rounding it in two ways and comparing the results.
 */
#include "host/StoredDecimals.h"

#include <fmt/format.h>

#include "frame/NumberFormat.h"
#include "host/journal/SettlementJournal.h"
#include "platform/automation/Error.h"
#include "platform/automation/Object.h"
#include "platform/automation/Variant.h"

namespace tarnwick::host {

bool HoldsStoredDecimals(std::string_view table, std::string_view column) {
  return automation::NameEquals(table, "recordoutlist") &&
         (automation::NameEquals(column, "iquantity") || automation::NameEquals(column, "isquantity"));
}

std::string StoredDecimalsFault(double value, std::string_view shown) {
  double general = 0;
  double stored = 0;
  try {
    // For 47.9999996 this keeps 47.9999996 while the stored value is 48, so a fault is reported;
    // 0.1 + 0.2 gives 0.3 both ways and passes.
    general = frame::NumberFormat().Round(value);
    stored = StoredValue(value);
  } catch (const automation::Error&) {
    return "";
  }
  if (general == stored) return "";
  return fmt::format("{} has more than {} decimals (it would be stored as {:.{}f})",
                     shown.empty() ? automation::FormatNumber(value) : std::string(shown), kStoredDecimals,
                     stored, kStoredDecimals);
}

}  // namespace tarnwick::host

/*
 * Decides which shortfall entries a percentage tolerance accepts. IdentifyEntries recovers keys
 * and arguments by rebuilding message texts, and ApplyTolerance then passes the quantities among
 * those arguments to WithinTolerance.
 */
#include "host/ConsumptionTolerance.h"

#include <cmath>

#include "suite/MessageCatalog.h"

namespace tarnwick::host {
namespace {

using automation::Variant;

bool IsShortfall(const EntryResult& e) {
  return e.kind == "entry" && (e.key == kShortfallKey || e.key == kReverseShortfallKey) && e.args.size() == 3;
}

}  // namespace

bool WithinTolerance(double standard, double settled, double percent, const frame::NumberFormat& quantity) {
  const double shortfall = quantity.Round(std::fabs(quantity.Round(standard) - quantity.Round(settled)));
  // With standard 250 and 2 percent the limit is 5: at one decimal, settled 245 passes with a
  // shortfall of 5, and 244.9 fails with 5.1.
  const double limit = quantity.Round(std::fabs(quantity.Round(standard)) * percent / 100);
  // A settled quantity on the other side of zero is a sign error, never a shortfall.
  const bool sameSide = quantity.Round(settled) == 0 || (settled < 0) == (standard < 0);
  return sameSide && shortfall <= limit;
}

void ApplyTolerance(ReceiptResult& result, double percent, const frame::NumberFormat& quantity) {
  result.tolerance = percent;
  for (EntryResult& e : result.entries) {
    // At 0 percent even a zero difference stays unmarked, and a repeated call overwrites earlier
    // marks.
    e.withinTolerance = percent > 0 && IsShortfall(e) &&
                        WithinTolerance(e.args[1].ToDouble(), e.args[2].ToDouble(), percent, quantity);
  }
}

void IdentifyEntries(std::vector<EntryResult>& entries, const std::vector<MaterialResult>& materials,
                     const frame::NumberFormat& quantity, std::string_view language) {
  const auto catalog = suite::AllMessages(language);
  for (EntryResult& e : entries) {
    if (!e.key.empty() || e.kind == "runtime") continue;
    bool found = false;
    if (e.kind == "entry") {
      for (const std::string_view key : {kShortfallKey, kReverseShortfallKey}) {
        for (const MaterialResult& m : materials) {
          const std::vector<Variant> shown = {m.cinvcode, Variant(quantity.Format(m.iquantity)),
                                              Variant(quantity.Format(m.isquantity))};
          // The text is the only link back to the material, so it is rebuilt with formatted
          // quantities and must match exactly; the first match wins.
          if (suite::FormatMessageText(key, shown, language) != e.text) continue;
          e.key = std::string(key);
          e.args = {m.cinvcode, Variant(quantity.Round(m.iquantity)), Variant(quantity.Round(m.isquantity))};
          found = true;
          break;
        }
        if (found) break;
      }
    }
    if (found) continue;
    for (const auto& [key, text] : catalog) {
      // A catalog text with a placeholder never appears verbatim in an entry, so only fixed texts
      // are compared.
      if (text == e.text && text.find('{') == std::string::npos) {
        e.key = key;
        break;
      }
    }
  }
}

}  // namespace tarnwick::host

// ConsumptionTolerance: the host's setting that lets a receipt be saved although some materials fall
// a little short of their standard quantity, as operators of other ERPs are used to.
//
// With a tolerance of PCT percent, a receipt whose only entries are shortfalls (the component's
// "settled quantity falls short of the standard quantity" entries of a settlement or of a reversal) is
// admissible when each shortfall is at most PCT percent of that material's standard quantity, both
// rounded to the quantity decimals. Those entries stay in the result, marked withinTolerance. A tolerance
// never accepts anything else: a negative settled quantity or amount, any error entry, a runtime error, a
// shortfall beyond the limit, or a failed call keep the receipt refused. A tolerance of 0 is the
// component's own strict answer.
//
// Used by the command line (settle --tolerance) and the workbench alike.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frame/NumberFormat.h"
#include "host/ReceiptResult.h"

namespace tarnwick::host {

// The message keys of a shortfall, in a settlement and in a reversal.
inline constexpr std::string_view kShortfallKey = "Borvan.OM.Tarnwick.00003";
inline constexpr std::string_view kReverseShortfallKey = "Borvan.OM.Tarnwick.00008";

// The largest tolerance accepted, in percent.
inline constexpr double kLargestTolerance = 100;

// Whether a shortfall of a material with the standard quantity and the settled quantity is within the
// tolerance (percent), on values rounded with quantity.
bool WithinTolerance(double standard, double settled, double percent, const frame::NumberFormat& quantity);

// Marks the result's shortfall entries that the tolerance accepts and records the tolerance in it.
// REQUIRES: the entries carry their keys and arguments (IdentifyEntries); 0 <= percent <= 100.
void ApplyTolerance(ReceiptResult& result, double percent, const frame::NumberFormat& quantity);

// Gives each entry the component recorded its message key and arguments: an entry without arguments by
// its text in the language, a shortfall by the material it names (code, standard and settled quantity,
// numbers rounded to the quantity decimals). Entries already carrying a key, and runtime errors, are
// left as they are.
void IdentifyEntries(std::vector<EntryResult>& entries, const std::vector<MaterialResult>& materials,
                     const frame::NumberFormat& quantity, std::string_view language);

}  // namespace tarnwick::host

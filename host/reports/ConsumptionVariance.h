// ConsumptionVariance: which subcontractor consumes beyond the standard. Per receipt that holds a
// settlement and per standard material, what the settlement decided:
// - the standard quantity, the settled quantity and their difference;
// - whether it lies beyond the tolerance the receipt was judged with.
// Where the lines come from: ReadVariance. A line: VarianceLine. The summary: VarianceSummary.
// Choosing: VarianceFilter.
// Thread-safety: as the connection.
// Errors: a database error passes to the caller; a period that is not in the calendar raises
// UsageError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/FreeItems.h"
#include "platform/data/Connection.h"

namespace tarnwick::host::reports {

enum class Beyond { kNone, kShort, kOver };

// "short", "over", or "" for kNone.
const char* BeyondName(Beyond beyond);

// Choosing: by the receipt's vendor, by its date within a period of the calendar, and by its date within
// from .. to (each bound optional, inclusive).
struct VarianceFilter {
  std::string vendor;    // "" : every vendor
  int32_t period = 0;    // 0 : any
  std::string from, to;  // "" : open
};

// A line:
// - difference = settled - standard;
// - percent = difference / standard * 100; none for a standard of 0;
// - amount = the difference at the settled rows' unit cost (settled amount / settled quantity); none
//   when nothing was settled;
// - beyond: "over" when the difference passes the tolerance (percent of the standard) upwards, "short"
//   when downwards, none within it. The values are rounded to the header's quantity decimals, as the
//   tolerance judges them (ConsumptionTolerance.h). For a negative standard (a by-product given back),
//   "over" is the larger magnitude.
struct VarianceLine {
  int64_t receipt = 0;
  int64_t headerId = 0;
  std::string ccode, ddate;
  std::optional<std::string> vendor;
  int32_t index = 0;  // the material item's index in the settlement
  std::string cinvcode;
  FreeTexts cfree;
  double standard = 0, settled = 0, difference = 0;
  std::optional<double> percent;
  std::optional<double> amount;
  double settledAmount = 0;
  double tolerance = 0;
  int32_t quantityDecimals = 2;
  Beyond beyond = Beyond::kNone;
  bool recomputed = false;
};

// The summary, per vendor and material code:
// - the receipts, the summed standard and settled quantities, and their difference;
// - the weighted percent: the summed difference over the summed standard;
// - the overrun: the sum of the positive amounts.
// Sorted by the overrun, largest first, then vendor and code.
struct VarianceSummary {
  std::optional<std::string> vendor;
  std::string cinvcode;
  int64_t receipts = 0;
  double standard = 0, settled = 0, difference = 0;
  std::optional<double> percent;
  double overrun = 0;
};

struct Variance {
  std::vector<VarianceLine> lines;  // by receipt id, then material index
  std::vector<VarianceSummary> summary;
};

// Whether the difference lies beyond the tolerance (VarianceLine's beyond).
Beyond JudgeBeyond(double standard, double settled, double tolerancePercent, int32_t quantityDecimals);

// The lines and the summary of the receipts the filter chooses.
// - A receipt holds a settlement when its latest header is a settlement (SettlementJournal.h).
// - Its materials are read from the judged materials that the settlement wrote in its unit
//   (JudgedMaterials.h): what the component decided, not a recomputation.
// - A header written before that table existed has none. Its receipt's standard materials are then
//   computed again with the header's options (materials mode, attach mode, period, quantity decimals).
//   The settled quantity and amount of each come from the journal's net rows of the receipt, matched by
//   code and free items; the first material that matches takes the row. The line is marked recomputed.
// - A journal row without a header says nothing of its options and is left out.
Variance ReadVariance(const data::ConnectionRef& conn, const VarianceFilter& filter);

}  // namespace tarnwick::host::reports

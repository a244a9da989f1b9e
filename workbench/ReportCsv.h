// ReportCsv: the month-end reports (host/reports/) as CSV (docs/json-output.md). It is one home for the
// file that `tarnwick balance|variance --format csv` writes and GET /api/balance|variance?format=csv
// answers.
// - One record per line, then per vendor total (balance) or summary (variance); RFC 4180, CRLF.
// - Texts from the data escaped as the tables escape them, and guarded against formulas unless raw.
// - Numbers as the JSON writes them (ReportNumber).
// Thread-safety: pure functions.
#pragma once

#include <ostream>

#include "host/reports/ConsumptionVariance.h"
#include "host/reports/MaterialLedger.h"

namespace tarnwick::workbench {

struct ReportCsvOptions {
  bool raw = false;  // texts that look like formulas without the guarding apostrophe
  bool bom = false;  // a UTF-8 byte order mark first, for spreadsheets
};

// The records kind, as_of, vendor, cinvcode, cfree1..10, the sums, the ages, rows, over_settled.
void WriteBalanceCsv(std::ostream& out, const host::reports::Balance& balance,
                     const ReportCsvOptions& options);
// The records of the lines, then of the summary, under one header.
void WriteVarianceCsv(std::ostream& out, const host::reports::Variance& variance,
                      const ReportCsvOptions& options);

}  // namespace tarnwick::workbench

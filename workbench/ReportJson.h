// ReportJson: the month-end reports (host/reports/) as JSON, one home for the members that
// `tarnwick balance|variance --format json` writes and GET /api/balance|variance answers
// (docs/json-output.md). Numbers as the reports rounded them; a whole number without a fraction,
// negative zero as 0.
// Thread-safety: pure functions.
#pragma once

#include <nlohmann/json.hpp>

#include "host/reports/ConsumptionVariance.h"
#include "host/reports/MaterialLedger.h"

namespace tarnwick::workbench {

using ReportJsonValue = nlohmann::ordered_json;

// {as_of, lines, vendors, total}.
ReportJsonValue BalanceJson(const host::reports::Balance& balance);
// {as_of, rows}: the issue rows under a line, with the receipts that hold part of each.
ReportJsonValue BalanceRowsJson(const std::string& asOf, const std::vector<host::reports::BalanceRow>& rows);
// {lines, summary}.
ReportJsonValue VarianceJson(const host::reports::Variance& variance);

// A report number: null when not finite, 0 for negative zero, an integer when whole.
ReportJsonValue ReportNumber(double value);

}  // namespace tarnwick::workbench

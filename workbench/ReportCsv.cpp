/*
 * Writes a balance or a variance as CSV records to a stream. Each writer emits the optional byte
 * order mark, then a header, then its records, handing every record to host::WriteCsvRecord as a
 * list of finished cells. Header and cells are listed separately and matched by position alone, so
 * a column added to one must be added at the same place in the other. Free texts and codes pass
 * through host::CsvData, and measured values through ReportNumber, so figures read as in the JSON.
 */
#include "workbench/ReportCsv.h"

#include <string>
#include <string_view>
#include <vector>

#include "frame/contracts/FieldNames.h"
#include "host/CsvText.h"
#include "workbench/ReportJson.h"

namespace tarnwick::workbench {

using frame::field::kFreeItemNames;
using host::FreeTexts;
using host::reports::BalanceSums;
using host::reports::kAgeBuckets;

void WriteBalanceCsv(std::ostream& out, const host::reports::Balance& b, const ReportCsvOptions& options) {
  if (options.bom) out << "\xEF\xBB\xBF";
  const auto text = [&](const std::string& s) { return host::CsvData(s, options.raw); };
  // Goes through the JSON form, so 12.0 becomes 12 and 12.5 stays 12.5; a value that is not finite
  // becomes the word null.
  const auto number = [](double v) { return ReportNumber(v).dump(); };
  std::vector<std::string> header = {"kind", "as_of", "vendor", "cinvcode"};
  for (const std::string_view name : kFreeItemNames) header.emplace_back(name);
  for (const char* c : {"issued", "returned", "settled", "open", "open_value"}) header.push_back(c);
  for (const char* bucket : kAgeBuckets) header.push_back(std::string("aging_") + bucket);
  for (const char* bucket : kAgeBuckets) header.push_back(std::string("aging_value_") + bucket);
  header.push_back("rows");
  header.push_back("over_settled");
  host::WriteCsvRecord(out, header);
  // Lays out all three kinds of balance record, which keeps their cells in one order. A kind that
  // lacks a vendor or a code passes nothing or "" and gets a blank cell there.
  auto record = [&](const char* kind, const std::optional<std::string>& vendor, const std::string& code,
                    const FreeTexts& cfree, const BalanceSums& s) {
    std::vector<std::string> r = {kind, b.asOf, text(vendor.value_or("")), text(code)};
    for (const auto& f : cfree) r.push_back(text(f.value_or("")));
    for (double x : {s.issued, s.returned, s.settled, s.open, s.openValue}) r.push_back(number(x));
    for (double a : s.aging) r.push_back(number(a));
    for (double a : s.agingValue) r.push_back(number(a));
    r.push_back(std::to_string(s.rows));
    r.push_back(std::to_string(s.overSettled));
    host::WriteCsvRecord(out, r);
  };
  const FreeTexts none{};
  // A line without a vendor has the same blank cell as the total, so only the kind column tells
  // the records apart.
  for (const host::reports::BalanceLine& l : b.lines) record("line", l.vendor, l.cinvcode, l.cfree, l.sums);
  for (const host::reports::VendorTotal& v : b.vendors) record("vendor", v.vendor, "", none, v.sums);
  record("total", std::nullopt, "", none, b.total);
}

void WriteVarianceCsv(std::ostream& out, const host::reports::Variance& v, const ReportCsvOptions& options) {
  if (options.bom) out << "\xEF\xBB\xBF";
  const auto text = [&](const std::string& s) { return host::CsvData(s, options.raw); };
  const auto number = [](double x) { return ReportNumber(x).dump(); };
  // A missing value gives a blank cell, where the JSON has null.
  const auto optional = [&](const std::optional<double>& x) { return x ? number(*x) : std::string(); };
  std::vector<std::string> header = {"kind", "receipt", "ccode", "ddate", "vendor", "index", "cinvcode"};
  for (const std::string_view name : kFreeItemNames) header.emplace_back(name);
  for (const char* c : {"standard", "settled", "difference", "percent", "amount", "settled_amount",
                        "tolerance", "beyond", "recomputed", "receipts", "overrun"})
    header.push_back(c);
  host::WriteCsvRecord(out, header);
  for (const host::reports::VarianceLine& l : v.lines) {
    std::vector<std::string> r = {"line",          std::to_string(l.receipt),   text(l.ccode),
                                  l.ddate,         text(l.vendor.value_or("")), std::to_string(l.index),
                                  text(l.cinvcode)};
    for (const auto& f : l.cfree) r.push_back(text(f.value_or("")));
    // The two blanks at the end stand under receipts and overrun, which only the summary fills.
    r.insert(r.end(), {number(l.standard), number(l.settled), number(l.difference), optional(l.percent),
                       optional(l.amount), number(l.settledAmount), number(l.tolerance),
                       host::reports::BeyondName(l.beyond), l.recomputed ? "1" : "0", "", ""});
    host::WriteCsvRecord(out, r);
  }
  for (const host::reports::VarianceSummary& s : v.summary) {
    std::vector<std::string> r = {"summary", "", "", "", text(s.vendor.value_or("")), "", text(s.cinvcode)};
    r.insert(r.end(), frame::field::kFreeItemCount, "");  // no free items
    // The five blanks after percent stand under amount, settled_amount, tolerance, beyond and
    // recomputed, which only the lines fill. With them a summary record is as wide as a line
    // record.
    r.insert(r.end(), {number(s.standard), number(s.settled), number(s.difference), optional(s.percent), "",
                       "", "", "", "", std::to_string(s.receipts), number(s.overrun)});
    host::WriteCsvRecord(out, r);
  }
}

}  // namespace tarnwick::workbench

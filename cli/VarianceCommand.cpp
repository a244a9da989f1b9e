// tarnwick variance: per settled receipt and standard material, what was settled against the standard
// (host/reports/ConsumptionVariance.h), with the summary per vendor and material: a table, one JSON
// object (the members of GET /api/variance) or CSV with one record per line and summary.
#include "cli/Commands.h"
#include "cli/CsvText.h"
#include "cli/JsonLine.h"
#include "cli/Language.h"
#include "cli/ReportTitles.h"
#include "cli/TextTable.h"
#include "frame/NumberFormat.h"
#include "host/Database.h"
#include "host/reports/ConsumptionVariance.h"
#include "host/reports/ReportDates.h"
#include "workbench/ReportJson.h"

namespace tarnwick::cli {
namespace {

using host::reports::Beyond;

std::string FreeText(const std::array<std::optional<std::string>, 10>& cfree) {
  std::string text;
  for (const auto& f : cfree) {
    if (!f) continue;
    if (!text.empty()) text += "/";
    text += *f;
  }
  return text;
}

std::string BeyondText(host::Lang lang, Beyond beyond) {
  if (beyond == Beyond::kOver) return Title(lang, ReportTitle::kOver);
  if (beyond == Beyond::kShort) return Title(lang, ReportTitle::kShort);
  return "";
}

void WriteTable(std::ostream& out, const host::reports::Variance& v, host::Lang lang) {
  const frame::NumberFormat q = frame::NumberFormat::WithDecimals(2);
  using host::HostText;
  using host::Text;
  const auto optional = [&](const std::optional<double>& x) { return x ? q.Format(*x) : std::string(); };
  TextTable lines({{HostText(lang, Text::kReceipt), true},
                   {HostText(lang, Text::kVendor), false},
                   {HostText(lang, Text::kMaterial), false},
                   {HostText(lang, Text::kFreeItems), false},
                   {Title(lang, ReportTitle::kStandard), true},
                   {HostText(lang, Text::kSettled), true},
                   {Title(lang, ReportTitle::kDifference), true},
                   {Title(lang, ReportTitle::kPercent), true},
                   {HostText(lang, Text::kAmount), true},
                   {Title(lang, ReportTitle::kTolerance), true},
                   {Title(lang, ReportTitle::kBeyond), false}});
  for (const host::reports::VarianceLine& l : v.lines) {
    std::string beyond = BeyondText(lang, l.beyond);
    if (l.recomputed) beyond += (beyond.empty() ? "(" : " (") + Title(lang, ReportTitle::kRecomputed) + ")";
    lines.Add({l.ccode.empty() ? std::to_string(l.receipt) : l.ccode, l.vendor.value_or(""), l.cinvcode,
               FreeText(l.cfree), q.Format(l.standard), q.Format(l.settled), q.Format(l.difference),
               optional(l.percent), optional(l.amount), q.Format(l.tolerance), beyond});
  }
  if (v.lines.empty()) {
    out << Title(lang, ReportTitle::kNoLines) << "\n";
  } else {
    lines.Write(out, "");
  }
  out << "\n" << Title(lang, ReportTitle::kSummary) << ":\n";
  TextTable summary({{HostText(lang, Text::kVendor), false},
                     {HostText(lang, Text::kMaterial), false},
                     {Title(lang, ReportTitle::kReceipts), true},
                     {Title(lang, ReportTitle::kStandard), true},
                     {HostText(lang, Text::kSettled), true},
                     {Title(lang, ReportTitle::kDifference), true},
                     {Title(lang, ReportTitle::kPercent), true},
                     {Title(lang, ReportTitle::kOverrun), true}});
  for (const host::reports::VarianceSummary& s : v.summary) {
    summary.Add({s.vendor.value_or(""), s.cinvcode, std::to_string(s.receipts), q.Format(s.standard),
                 q.Format(s.settled), q.Format(s.difference), optional(s.percent), q.Format(s.overrun)});
  }
  summary.Write(out, "  ");
}

void WriteCsv(std::ostream& out, const host::reports::Variance& v, const VarianceOptions& o) {
  if (o.bom) out << "\xEF\xBB\xBF";
  const auto text = [&](const std::string& s) { return CsvData(s, o.csvRaw); };
  const auto number = [](double x) { return workbench::ReportNumber(x).dump(); };
  const auto optional = [&](const std::optional<double>& x) { return x ? number(*x) : std::string(); };
  std::vector<std::string> header = {"kind", "receipt", "ccode", "ddate", "vendor", "index", "cinvcode"};
  for (int f = 1; f <= 10; ++f) header.push_back("cfree" + std::to_string(f));
  for (const char* c : {"standard", "settled", "difference", "percent", "amount", "settled_amount",
                        "tolerance", "beyond", "recomputed", "receipts", "overrun"})
    header.push_back(c);
  WriteCsvRecord(out, header);
  for (const host::reports::VarianceLine& l : v.lines) {
    std::vector<std::string> r = {"line",          std::to_string(l.receipt),   text(l.ccode),
                                  l.ddate,         text(l.vendor.value_or("")), std::to_string(l.index),
                                  text(l.cinvcode)};
    for (const auto& f : l.cfree) r.push_back(text(f.value_or("")));
    r.insert(r.end(), {number(l.standard), number(l.settled), number(l.difference), optional(l.percent),
                       optional(l.amount), number(l.settledAmount), number(l.tolerance),
                       host::reports::BeyondName(l.beyond), l.recomputed ? "1" : "0", "", ""});
    WriteCsvRecord(out, r);
  }
  for (const host::reports::VarianceSummary& s : v.summary) {
    std::vector<std::string> r = {"summary", "", "", "", text(s.vendor.value_or("")), "", text(s.cinvcode)};
    for (int f = 0; f < 10; ++f) r.push_back("");
    r.insert(r.end(), {number(s.standard), number(s.settled), number(s.difference), optional(s.percent), "",
                       "", "", "", "", std::to_string(s.receipts), number(s.overrun)});
    WriteCsvRecord(out, r);
  }
}

}  // namespace

int RunVariance(const VarianceOptions& o, std::ostream& out, std::ostream& /*err*/) {
  const host::Lang lang = ResolveLang(o.lang);
  host::reports::VarianceFilter filter;
  filter.vendor = o.vendor;
  filter.period = o.period;
  if (!o.from.empty()) filter.from = host::reports::CheckedDate(o.from, "--from");
  if (!o.to.empty()) filter.to = host::reports::CheckedDate(o.to, "--to");
  const data::ConnectionRef conn = host::OpenDatabase(o.db, true);
  const host::reports::Variance variance = host::reports::ReadVariance(conn, filter);
  if (o.format == "json") {
    out << JsonLine(workbench::VarianceJson(variance)) << '\n';
  } else if (o.format == "csv") {
    WriteCsv(out, variance, o);
  } else {
    WriteTable(out, variance, lang);
  }
  return 0;
}

}  // namespace tarnwick::cli

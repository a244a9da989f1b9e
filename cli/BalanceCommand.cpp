// tarnwick balance: what each subcontractor still holds (host/reports/MaterialLedger.h), as a table,
// one JSON object (the members of GET /api/balance) or CSV with one record per line and total.
#include "cli/Commands.h"
#include "cli/CsvText.h"
#include "cli/JsonLine.h"
#include "cli/Language.h"
#include "cli/ReportTitles.h"
#include "cli/TextTable.h"
#include "frame/NumberFormat.h"
#include "host/Database.h"
#include "host/reports/MaterialLedger.h"
#include "host/reports/ReportDates.h"
#include "workbench/ReportJson.h"

namespace tarnwick::cli {
namespace {

using host::reports::BalanceSums;
using host::reports::kAgeBuckets;

std::string FreeText(const std::array<std::optional<std::string>, 10>& cfree) {
  std::string text;
  for (const auto& f : cfree) {
    if (!f) continue;
    if (!text.empty()) text += "/";
    text += *f;
  }
  return text;
}

void WriteTable(std::ostream& out, const host::reports::Balance& b, host::Lang lang) {
  const frame::NumberFormat q = frame::NumberFormat::WithDecimals(2);
  using host::HostText;
  using host::Text;
  std::vector<std::pair<std::string, bool>> columns = {
      {HostText(lang, Text::kVendor), false},      {HostText(lang, Text::kMaterial), false},
      {HostText(lang, Text::kFreeItems), false},   {HostText(lang, Text::kIssued), true},
      {Title(lang, ReportTitle::kReturned), true}, {HostText(lang, Text::kSettled), true},
      {HostText(lang, Text::kOpen), true},         {Title(lang, ReportTitle::kOpenValue), true}};
  for (const char* bucket : kAgeBuckets) columns.push_back({bucket, true});
  columns.push_back({Title(lang, ReportTitle::kOverSettled), true});
  TextTable t(columns);
  auto add = [&](std::string vendor, std::string code, std::string free, const BalanceSums& s) {
    std::vector<std::string> row = {std::move(vendor),  std::move(code),      std::move(free),
                                    q.Format(s.issued), q.Format(s.returned), q.Format(s.settled),
                                    q.Format(s.open),   q.Format(s.openValue)};
    for (double a : s.aging) row.push_back(q.Format(a));
    row.push_back(s.overSettled > 0 ? "! " + std::to_string(s.overSettled) : "");
    t.Add(std::move(row));
  };
  size_t v = 0;
  for (size_t i = 0; i < b.lines.size(); ++i) {
    const host::reports::BalanceLine& l = b.lines[i];
    add(l.vendor.value_or(""), l.cinvcode, FreeText(l.cfree), l.sums);
    if (i + 1 == b.lines.size() || b.lines[i + 1].vendor != l.vendor) {
      add(l.vendor.value_or(""), Title(lang, ReportTitle::kVendorTotal), "", b.vendors[v++].sums);
    }
  }
  add(Title(lang, ReportTitle::kTotal), "", "", b.total);
  out << "as of " << b.asOf << "\n";
  t.Write(out, "");
}

void WriteCsv(std::ostream& out, const host::reports::Balance& b, const BalanceOptions& o) {
  if (o.bom) out << "\xEF\xBB\xBF";
  const auto text = [&](const std::string& s) { return CsvData(s, o.csvRaw); };
  const auto number = [](double v) { return workbench::ReportNumber(v).dump(); };
  std::vector<std::string> header = {"kind", "as_of", "vendor", "cinvcode"};
  for (int f = 1; f <= 10; ++f) header.push_back("cfree" + std::to_string(f));
  for (const char* c : {"issued", "returned", "settled", "open", "open_value"}) header.push_back(c);
  for (const char* bucket : kAgeBuckets) header.push_back(std::string("aging_") + bucket);
  for (const char* bucket : kAgeBuckets) header.push_back(std::string("aging_value_") + bucket);
  header.push_back("rows");
  header.push_back("over_settled");
  WriteCsvRecord(out, header);
  auto record = [&](const char* kind, const std::optional<std::string>& vendor, const std::string& code,
                    const std::array<std::optional<std::string>, 10>& cfree, const BalanceSums& s) {
    std::vector<std::string> r = {kind, b.asOf, text(vendor.value_or("")), text(code)};
    for (const auto& f : cfree) r.push_back(text(f.value_or("")));
    for (double x : {s.issued, s.returned, s.settled, s.open, s.openValue}) r.push_back(number(x));
    for (double a : s.aging) r.push_back(number(a));
    for (double a : s.agingValue) r.push_back(number(a));
    r.push_back(std::to_string(s.rows));
    r.push_back(std::to_string(s.overSettled));
    WriteCsvRecord(out, r);
  };
  const std::array<std::optional<std::string>, 10> none{};
  for (const host::reports::BalanceLine& l : b.lines) record("line", l.vendor, l.cinvcode, l.cfree, l.sums);
  for (const host::reports::VendorTotal& v : b.vendors) record("vendor", v.vendor, "", none, v.sums);
  record("total", std::nullopt, "", none, b.total);
}

}  // namespace

int RunBalance(const BalanceOptions& o, std::ostream& out, std::ostream& /*err*/) {
  const host::Lang lang = ResolveLang(o.lang);
  host::reports::BalanceFilter filter;
  filter.vendor = o.vendor;
  filter.cinvcode = o.material;
  filter.asOf = o.asOf.empty() ? host::reports::Today() : host::reports::CheckedDate(o.asOf, "--as-of");
  const data::ConnectionRef conn = host::OpenDatabase(o.db, true);
  const host::reports::Balance balance = host::reports::ReadBalance(*conn, filter);
  if (o.format == "json") {
    out << JsonLine(workbench::BalanceJson(balance)) << '\n';
  } else if (o.format == "csv") {
    WriteCsv(out, balance, o);
  } else {
    WriteTable(out, balance, lang);
  }
  return 0;
}

}  // namespace tarnwick::cli

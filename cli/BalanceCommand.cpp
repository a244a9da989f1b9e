// tarnwick balance: what each subcontractor still holds (host/reports/MaterialLedger.h), as a table,
// one JSON object (the members of GET /api/balance) or CSV with one record per line and total.
#include "cli/Commands.h"
#include "cli/Language.h"
#include "cli/MonthEndOutput.h"
#include "cli/ReportTitles.h"
#include "cli/TextTable.h"
#include "frame/NumberFormat.h"
#include "host/Database.h"
#include "host/reports/MaterialLedger.h"
#include "host/reports/ReportDates.h"

namespace tarnwick::cli {
namespace {

using host::reports::BalanceSums;
using host::reports::kAgeBuckets;

// Prints a row per balance line, a total after each vendor's last line and the grand total. It
// relies on the lines being grouped by vendor and on b.vendors having the groups' order.
void WriteTable(std::ostream& out, const host::reports::Balance& b, host::Lang lang) {
  const frame::NumberFormat q = frame::NumberFormat::WithDecimals(2);
  using host::HostText;
  using host::Text;
  // The flag of each pair is true for the columns of figures. The order must match the cells that
  // add puts into a row.
  std::vector<std::pair<std::string, bool>> columns = {
      {HostText(lang, Text::kVendor), false},      {HostText(lang, Text::kMaterial), false},
      {HostText(lang, Text::kFreeItems), false},   {HostText(lang, Text::kIssued), true},
      {Title(lang, ReportTitle::kReturned), true}, {HostText(lang, Text::kSettled), true},
      {HostText(lang, Text::kOpen), true},         {Title(lang, ReportTitle::kOpenValue), true}};
  // One column per age bucket; s.aging must hold as many values, in the same order.
  for (const char* bucket : kAgeBuckets) columns.push_back({bucket, true});
  columns.push_back({Title(lang, ReportTitle::kOverSettled), true});
  TextTable t(columns);
  auto add = [&](std::string vendor, std::string code, std::string free, const BalanceSums& s) {
    std::vector<std::string> row = {std::move(vendor),  std::move(code),      std::move(free),
                                    q.Format(s.issued), q.Format(s.returned), q.Format(s.settled),
                                    q.Format(s.open),   q.Format(s.openValue)};
    for (double a : s.aging) row.push_back(q.Format(a));
    // Shows "! 2" for two over-settled rows and stays blank for none, so that the exceptions stand
    // out.
    row.push_back(s.overSettled > 0 ? "! " + std::to_string(s.overSettled) : "");
    t.Add(std::move(row));
  };
  // The index of the next vendor total, moved on once per finished group.
  size_t v = 0;
  for (size_t i = 0; i < b.lines.size(); ++i) {
    const host::reports::BalanceLine& l = b.lines[i];
    add(l.vendor.value_or(""), l.cinvcode, FreeText(l.cfree), l.sums);
    // A group ends at the last line or where the next vendor differs. Lines of A, A, B get totals
    // after the second and the third, from vendors[0] and vendors[1]. The optionals themselves are
    // compared, so a missing vendor and an empty one are two groups although both print as blank.
    if (i + 1 == b.lines.size() || b.lines[i + 1].vendor != l.vendor) {
      add(l.vendor.value_or(""), Title(lang, ReportTitle::kVendorTotal), "", b.vendors[v++].sums);
    }
  }
  add(Title(lang, ReportTitle::kTotal), "", "", b.total);
  out << "as of " << b.asOf << "\n";
  t.Write(out, "");
}

}  // namespace

int RunBalance(const BalanceOptions& o, std::ostream& out, std::ostream& /*err*/) {
  const host::Lang lang = ResolveLang(o.lang);
  host::reports::BalanceFilter filter;
  filter.vendor = o.vendor;
  filter.cinvcode = o.material;
  // The date is settled before the database is opened, so a refused --as-of never reaches it.
  filter.asOf = o.asOf.empty() ? host::reports::Today() : host::reports::CheckedDate(o.asOf, "--as-of");
  const data::ConnectionRef conn = host::OpenDatabase(o.db, true);
  const host::reports::Balance balance = host::reports::ReadBalance(*conn, filter);
  // The same balance goes to whichever of the three writers o.format calls for, so the formats
  // cannot differ in what was read.
  WriteMonthEnd(out, balance, {&workbench::BalanceJson, &workbench::WriteBalanceCsv, &WriteTable}, o.format,
                {o.csvRaw, o.bom}, lang);
  return 0;
}

}  // namespace tarnwick::cli

// tarnwick variance: per settled receipt and standard material, what was settled against the standard
// (host/reports/ConsumptionVariance.h), with the summary per vendor and material: a table, one JSON
// object (the members of GET /api/variance) or CSV with one record per line and summary.
#include "cli/Commands.h"
#include "cli/Language.h"
#include "cli/MonthEndOutput.h"
#include "cli/ReportTitles.h"
#include "cli/TextTable.h"
#include "frame/NumberFormat.h"
#include "host/Database.h"
#include "host/reports/ConsumptionVariance.h"
#include "host/reports/ReportDates.h"

namespace tarnwick::cli {
namespace {

using host::reports::Beyond;

// A line that is neither over nor short gives an empty text, which WriteTable tests before it
// appends the recomputed mark.
std::string BeyondText(host::Lang lang, Beyond beyond) {
  if (beyond == Beyond::kOver) return Title(lang, ReportTitle::kOver);
  if (beyond == Beyond::kShort) return Title(lang, ReportTitle::kShort);
  return "";
}

// Prints the lines and then the summary in the order the Variance holds them; nothing is sorted or
// added up here. RunVariance passes this function by address, so its signature must keep fitting
// what WriteMonthEnd accepts.
void WriteTable(std::ostream& out, const host::reports::Variance& v, host::Lang lang) {
  // One format serves quantities, percentages and amounts alike: with the default separators
  // 1234.5 reads "1,234.50".
  const frame::NumberFormat q = frame::NumberFormat::WithDecimals(2);
  using host::HostText;
  using host::Text;
  // A missing value leaves its cell blank, which keeps it distinct from a real zero, shown as
  // "0.00".
  const auto optional = [&](const std::optional<double>& x) { return x ? q.Format(*x) : std::string(); };
  // The cells added below follow this column order one for one, so a column added or moved here
  // needs the same change in lines.Add.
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
    // The mark gets a leading space only when a text precedes it: the over title followed by "
    // (...)", or "(...)" alone.
    if (l.recomputed) beyond += (beyond.empty() ? "(" : " (") + Title(lang, ReportTitle::kRecomputed) + ")";
    // A receipt without a code is identified by its number instead.
    lines.Add({l.ccode.empty() ? std::to_string(l.receipt) : l.ccode, l.vendor.value_or(""), l.cinvcode,
               FreeText(l.cfree), q.Format(l.standard), q.Format(l.settled), q.Format(l.difference),
               optional(l.percent), optional(l.amount), q.Format(l.tolerance), beyond});
  }
  // With no lines, a message replaces the table, so no bare title line appears.
  if (v.lines.empty()) {
    out << Title(lang, ReportTitle::kNoLines) << "\n";
  } else {
    lines.Write(out, "");
  }
  // The summary has no such message: when it is empty, its heading and column titles are still
  // written.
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

}  // namespace

// Returns 0 on its only path out; a failure raised by a step below passes to the caller as an
// exception, and the error stream stays unused.
int RunVariance(const VarianceOptions& o, std::ostream& out, std::ostream& /*err*/) {
  const host::Lang lang = ResolveLang(o.lang);
  host::reports::VarianceFilter filter;
  filter.vendor = o.vendor;
  filter.period = o.period;
  // An empty option leaves the filter's bound at its default. Both dates are checked before the
  // database is opened.
  if (!o.from.empty()) filter.from = host::reports::CheckedDate(o.from, "--from");
  if (!o.to.empty()) filter.to = host::reports::CheckedDate(o.to, "--to");
  const data::ConnectionRef conn = host::OpenDatabase(o.db, true);
  // The whole result is read before any output starts, so an error while reading leaves the output
  // stream untouched.
  const host::reports::Variance variance = host::reports::ReadVariance(conn, filter);
  // The three writers are passed by position: JSON, CSV, then table.
  WriteMonthEnd(out, variance, {&workbench::VarianceJson, &workbench::WriteVarianceCsv, &WriteTable},
                o.format, {o.csvRaw, o.bom}, lang);
  return 0;
}

}  // namespace tarnwick::cli

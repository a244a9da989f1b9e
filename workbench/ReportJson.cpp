/*
 * Builds the JSON trees of the reports from the structures that the readers in host/reports/ fill.
 * The value type keeps members in the order they are inserted, so the order of the assignments is
 * the order in the output. Lists and nested objects are built first and then moved into the outer
 * object. Quantities, costs and amounts pass through ReportNumber, and missing values become null,
 * so a consumer finds the same members in each record of a kind.
 */
#include "workbench/ReportJson.h"

#include <cmath>
#include <cstdint>

namespace tarnwick::workbench {
namespace {

using host::reports::kAgeBuckets;
using Json = ReportJsonValue;

// Null says that there is no text, while an empty text stays "". The CSV shows both as a blank
// cell.
Json Text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// Keeps a missing percent or amount apart from one that is 0.
Json Optional(const std::optional<double>& value) {
  return value ? ReportNumber(*value) : Json(nullptr);
}

// A missing item still takes its place as null, so the position in the array tells which free item
// a text belongs to.
Json FreeItems(const host::FreeTexts& cfree) {
  Json free = Json::array();
  for (const auto& f : cfree) free.push_back(Text(f));
  return free;
}

// The sums of a line or a total, after its own members.
void PutSums(Json& j, const host::reports::BalanceSums& s) {
  j["issued"] = ReportNumber(s.issued);
  j["returned"] = ReportNumber(s.returned);
  j["settled"] = ReportNumber(s.settled);
  j["open"] = ReportNumber(s.open);
  j["open_value"] = ReportNumber(s.openValue);
  Json aging = Json::object();
  // The bucket names and the sums are paired by index alone, so s.aging and s.agingValue must
  // follow the order of kAgeBuckets.
  for (size_t b = 0; b < kAgeBuckets.size(); ++b) aging[kAgeBuckets[b]] = ReportNumber(s.aging[b]);
  j["aging"] = std::move(aging);
  Json agingValue = Json::object();
  for (size_t b = 0; b < kAgeBuckets.size(); ++b) agingValue[kAgeBuckets[b]] = ReportNumber(s.agingValue[b]);
  j["aging_value"] = std::move(agingValue);
  j["rows"] = s.rows;
  j["over_settled"] = s.overSettled;
}

}  // namespace

Json ReportNumber(double value) {
  if (!std::isfinite(value)) return nullptr;
  if (value == 0) return 0;
  constexpr double kExact = 9007199254740992.0;  // 2^53
  // The bound is tested before the cast, because casting a double outside the range of int64_t is
  // undefined. Below 2^53 a double holds every whole number exactly: 12.0 becomes the integer 12,
  // while 12.5 and 1e16 stay doubles.
  if (std::fabs(value) < kExact && value == std::trunc(value)) return static_cast<int64_t>(value);
  return value;
}

Json BalanceJson(const host::reports::Balance& balance) {
  // Starts as an array, not as the default null, so a report without lines answers [].
  Json lines = Json::array();
  for (const host::reports::BalanceLine& l : balance.lines) {
    Json j;
    j["vendor"] = Text(l.vendor);
    j["cinvcode"] = l.cinvcode;
    j["cfree"] = FreeItems(l.cfree);
    PutSums(j, l.sums);
    lines.push_back(std::move(j));
  }
  Json vendors = Json::array();
  for (const host::reports::VendorTotal& v : balance.vendors) {
    Json j;
    j["vendor"] = Text(v.vendor);
    PutSums(j, v.sums);
    vendors.push_back(std::move(j));
  }
  Json total = Json::object();
  PutSums(total, balance.total);
  Json out;
  out["as_of"] = balance.asOf;
  out["lines"] = std::move(lines);
  out["vendors"] = std::move(vendors);
  out["total"] = std::move(total);
  return out;
}

Json BalanceRowsJson(const std::string& asOf, const std::vector<host::reports::BalanceRow>& rows) {
  Json list = Json::array();
  for (const host::reports::BalanceRow& r : rows) {
    Json receipts = Json::array();
    // Each inner pair begins with a text, so the library reads the braces as one object and not as
    // an array of arrays.
    for (const host::reports::SettlingReceipt& s : r.receipts)
      receipts.push_back(
          {{"receipt", s.receipt}, {"ccode", s.ccode}, {"quantity", ReportNumber(s.quantity)}});
    Json j;
    j["AutoID"] = r.autoId;
    j["ccode"] = r.ccode;
    j["ddate"] = r.ddate;
    j["cbustype"] = r.cbustype;
    j["vendor"] = Text(r.vendor);
    j["cinvcode"] = r.cinvcode;
    j["cfree"] = FreeItems(r.cfree);
    j["line_cfree"] = FreeItems(r.lineFree);
    j["iquantity"] = ReportNumber(r.iquantity);
    j["isquantity"] = ReportNumber(r.isquantity);
    j["iunitcost"] = ReportNumber(r.iunitcost);
    j["open"] = ReportNumber(r.open);
    j["open_value"] = ReportNumber(r.openValue);
    j["age"] = r.age;
    // The bucket serves as an index, so it must lie in 0 .. kAgeBuckets.size() - 1.
    j["bucket"] = kAgeBuckets[static_cast<size_t>(r.bucket)];
    j["over_settled"] = r.overSettled;
    j["receipts"] = std::move(receipts);
    list.push_back(std::move(j));
  }
  Json out;
  out["as_of"] = asOf;
  out["rows"] = std::move(list);
  return out;
}

Json VarianceJson(const host::reports::Variance& variance) {
  Json lines = Json::array();
  for (const host::reports::VarianceLine& l : variance.lines) {
    Json j;
    j["receipt"] = l.receipt;
    j["ccode"] = l.ccode;
    j["ddate"] = l.ddate;
    j["vendor"] = Text(l.vendor);
    j["index"] = l.index;
    j["cinvcode"] = l.cinvcode;
    j["cfree"] = FreeItems(l.cfree);
    j["standard"] = ReportNumber(l.standard);
    j["settled"] = ReportNumber(l.settled);
    j["difference"] = ReportNumber(l.difference);
    j["percent"] = Optional(l.percent);
    j["amount"] = Optional(l.amount);
    j["settled_amount"] = ReportNumber(l.settledAmount);
    j["tolerance"] = ReportNumber(l.tolerance);
    // Null means within tolerance's bounds as the report judged it, so a consumer can test for
    // null without knowing the names.
    j["beyond"] = l.beyond == host::reports::Beyond::kNone ? Json(nullptr) : Json(BeyondName(l.beyond));
    j["recomputed"] = l.recomputed;
    lines.push_back(std::move(j));
  }
  Json summary = Json::array();
  for (const host::reports::VarianceSummary& s : variance.summary) {
    Json j;
    j["vendor"] = Text(s.vendor);
    j["cinvcode"] = s.cinvcode;
    // A number here, unlike the receipts of a balance row, which are a list of objects.
    j["receipts"] = s.receipts;
    j["standard"] = ReportNumber(s.standard);
    j["settled"] = ReportNumber(s.settled);
    j["difference"] = ReportNumber(s.difference);
    j["percent"] = Optional(s.percent);
    j["overrun"] = ReportNumber(s.overrun);
    summary.push_back(std::move(j));
  }
  Json out;
  out["lines"] = std::move(lines);
  out["summary"] = std::move(summary);
  return out;
}

}  // namespace tarnwick::workbench

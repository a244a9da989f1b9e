/*
 * Reports how much of the listable issue rows is still open on a given day. ReadBalance lets the
 * database sum them per vendor, material and free items in use, then adds up vendor totals and a
 * grand total in memory. ReadBalanceRows lists the same rows singly, with the receipts that hold
 * them. Both select through RowsCondition, so one filter covers the same rows in each. Values are
 * bound by position, so they must be added to params in the order of their marks in the SQL text.
 */
#include "host/reports/MaterialLedger.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "host/StoredDecimals.h"
#include "host/journal/SettlementJournal.h"
#include "host/reports/ListableIssueRows.h"
#include "host/reports/ReportDates.h"

namespace tarnwick::host::reports {
namespace {

using automation::Variant;
using frame::field::kFreeItemCount;
using frame::field::kFreeItemNames;

// Null counts as 0 on both sides; otherwise a row not yet settled, with a Null isquantity, would
// have a Null open quantity and fall out of the sums.
constexpr const char* kOpen = "(coalesce(r.iquantity, 0) - coalesce(r.isquantity, 0))";
// Settled beyond the issued quantity: more of it than was issued, or on the other side of 0. Half a
// unit of the stored scale (kHalfStoredUnit, bound), as the journal's write allows.
constexpr const char* kOverSettled =
    "(abs(coalesce(r.isquantity, 0)) > abs(coalesce(r.iquantity, 0)) + ? OR "
    "coalesce(r.isquantity, 0) * coalesce(r.iquantity, 0) < 0)";

// The WHERE clause of both reads (the rows of the balance), its values appended to params.
std::string RowsCondition(const BalanceFilter& filter, std::vector<Variant>& params) {
  // Callers must already have added the values of their select list, and add those of later
  // clauses afterwards. The cut-off day itself is included.
  std::string sql = " WHERE " + ListableCondition("r", params) + " AND r.ddate <= ?";
  params.emplace_back(filter.asOf);
  if (!filter.vendor.empty()) {
    sql += " AND r.cvencode = ?";
    params.emplace_back(filter.vendor);
  }
  if (!filter.cinvcode.empty()) {
    sql += " AND r.cinvcode = ?";
    params.emplace_back(filter.cinvcode);
  }
  return sql;
}

// The first day of each bucket after the first, newest first: a row dated on or after boundaries[0]
// is 0-30 days old, and so on.
std::array<std::string, 3> Boundaries(const std::string& asOf) {
  // A row exactly 30 days old is dated on the first boundary and belongs to the first bucket,
  // which agrees with the age test in ReadBalanceRows.
  return {AddDays(asOf, -30), AddDays(asOf, -60), AddDays(asOf, -90)};
}

std::optional<std::string> OptionalText(const data::ResultReader& r, int column) {
  if (r.IsNull(column)) return std::nullopt;
  std::string text(r.GetText(column));
  if (text.empty()) return std::nullopt;
  return text;
}

double Number(const data::ResultReader& r, int column) {
  return r.IsNull(column) ? 0 : r.GetDouble(column);
}

// A field added to BalanceSums must be added here too or the totals miss it, and also to Round if
// it is a double.
void Add(BalanceSums& to, const BalanceSums& s) {
  to.issued += s.issued;
  to.returned += s.returned;
  to.settled += s.settled;
  to.open += s.open;
  to.openValue += s.openValue;
  for (size_t b = 0; b < to.aging.size(); ++b) {
    to.aging[b] += s.aging[b];
    to.agingValue[b] += s.agingValue[b];
  }
  to.rows += s.rows;
  to.overSettled += s.overSettled;
}

void Round(BalanceSums& s) {
  for (double* v : {&s.issued, &s.returned, &s.settled, &s.open, &s.openValue}) *v = StoredValue(*v);
  for (double& v : s.aging) v = StoredValue(v);
  for (double& v : s.agingValue) v = StoredValue(v);
}

// Lines in a fixed order whatever the engine sorts Nulls and texts by: no vendor first, then by bytes.
auto LineKey(const BalanceLine& l) {
  // The vendor must stay the first part of the key, because ReadBalance forms the vendor totals
  // from neighbouring lines.
  return std::tie(l.vendor, l.cinvcode, l.cfree);
}

}  // namespace

Balance ReadBalance(data::Connection& conn, const BalanceFilter& filter) {
  const std::array<std::string, 3> boundaries = Boundaries(filter.asOf);
  std::vector<Variant> params;
  std::string sql = "SELECT r.cvencode, r.cinvcode";
  // A free item counts only when the material is configured for it. Rows that differ in an unused
  // item fall into one group, and a material without an Inventory row has no items in use.
  for (size_t i = 1; i <= kFreeItemCount; ++i) {
    const std::string n = std::to_string(i);
    sql += ", CASE WHEN coalesce(i.bConfigFree" + n + ", 0) <> 0 THEN coalesce(r.cfree" + n +
           ", '') ELSE '' END AS f" + n;
  }
  sql += ", sum(CASE WHEN r.iquantity > 0 THEN r.iquantity ELSE 0 END)";
  sql += ", sum(CASE WHEN r.iquantity < 0 THEN -r.iquantity ELSE 0 END)";
  sql += ", sum(coalesce(r.isquantity, 0))";
  // Valued row by row, so each open quantity carries its own unit cost; a Null cost counts as 0.
  sql += std::string(", sum(") + kOpen + " * coalesce(r.iunitcost, 0))";
  // The buckets, of the open quantity and then of the open value.
  for (const std::string& value : {std::string(kOpen), std::string(kOpen) + " * coalesce(r.iunitcost, 0)"}) {
    // The four ranges meet without overlap, so each dated row falls into exactly one bucket.
    sql += ", sum(CASE WHEN r.ddate >= ? THEN " + value + " ELSE 0 END)";
    sql += ", sum(CASE WHEN r.ddate < ? AND r.ddate >= ? THEN " + value + " ELSE 0 END)";
    sql += ", sum(CASE WHEN r.ddate < ? AND r.ddate >= ? THEN " + value + " ELSE 0 END)";
    sql += ", sum(CASE WHEN r.ddate < ? THEN " + value + " ELSE 0 END)";
    // Six values per pass in the order of the marks: the first boundary twice, the second twice,
    // the third twice.
    params.insert(params.end(), {Variant(boundaries[0]), Variant(boundaries[0]), Variant(boundaries[1]),
                                 Variant(boundaries[1]), Variant(boundaries[2]), Variant(boundaries[2])});
  }
  sql += ", count(*)";
  sql += std::string(", sum(CASE WHEN ") + kOverSettled + " THEN 1 ELSE 0 END)";
  // Its mark stands after the twelve bucket marks, so it is bound after them and before the values
  // of RowsCondition.
  params.emplace_back(kHalfStoredUnit);
  sql += " FROM recordoutlist r LEFT JOIN Inventory i ON i.cinvcode = r.cinvcode";
  sql += RowsCondition(filter, params);
  // Names the ten aliases built above; these and the fixed column numbers below must change along
  // with kFreeItemCount.
  sql += " GROUP BY r.cvencode, r.cinvcode, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10";

  Balance balance;
  balance.asOf = filter.asOf;
  auto r = conn.QueryNative(sql, params);
  while (r->Next()) {
    BalanceLine line;
    line.vendor = r->IsNull(0) ? std::nullopt : std::optional<std::string>(std::string(r->GetText(0)));
    line.cinvcode = r->IsNull(1) ? "" : std::string(r->GetText(1));
    for (size_t f = 0; f < kFreeItemCount; ++f) line.cfree[f] = OptionalText(*r, static_cast<int>(2 + f));
    BalanceSums& s = line.sums;
    // Column 12 is the first after the vendor, the code and ten free items.
    s.issued = Number(*r, 12);
    s.returned = Number(*r, 13);
    s.settled = Number(*r, 14);
    s.openValue = Number(*r, 15);
    for (int b = 0; b < 4; ++b) {
      s.aging[static_cast<size_t>(b)] = Number(*r, 16 + b);
      s.agingValue[static_cast<size_t>(b)] = Number(*r, 20 + b);
    }
    s.rows = r->GetInt64(24);
    s.overSettled = r->IsNull(25) ? 0 : r->GetInt64(25);
    // Rows of 10 and -3 with 4 settled give issued 10, returned 3 and open 10 - 3 - 4 = 3.
    s.open = s.issued - s.returned - s.settled;
    Round(s);
    balance.lines.push_back(std::move(line));
  }
  std::sort(balance.lines.begin(), balance.lines.end(),
            [](const BalanceLine& a, const BalanceLine& b) { return LineKey(a) < LineKey(b); });

  for (const BalanceLine& line : balance.lines) {
    // The lines are sorted by vendor, so a change of vendor starts a new total and none is started
    // twice.
    if (balance.vendors.empty() || balance.vendors.back().vendor != line.vendor)
      balance.vendors.push_back({line.vendor, {}});
    Add(balance.vendors.back().sums, line.sums);
    Add(balance.total, line.sums);
  }
  // Adding rounded values can bring binary residue back, so the totals are rounded once more.
  for (VendorTotal& v : balance.vendors) Round(v.sums);
  Round(balance.total);
  return balance;
}

std::vector<BalanceRow> ReadBalanceRows(data::Connection& conn, const BalanceFilter& filter) {
  std::vector<Variant> params;
  std::string sql =
      "SELECT r.AutoID, r.ccode, r.ddate, r.cbustype, r.cvencode, r.cinvcode, r.iquantity, r.isquantity, "
      "r.iunitcost";
  for (const std::string_view name : kFreeItemNames) sql.append(", r.").append(name);
  for (size_t i = 1; i <= kFreeItemCount; ++i) sql += ", coalesce(i.bConfigFree" + std::to_string(i) + ", 0)";
  sql += " FROM recordoutlist r LEFT JOIN Inventory i ON i.cinvcode = r.cinvcode";
  sql += RowsCondition(filter, params);
  sql += " ORDER BY r.AutoID";

  std::vector<BalanceRow> rows;
  // Positions in rows by AutoID, valid because rows keeps its order once filled.
  std::map<int32_t, size_t> byId;
  {
    auto r = conn.QueryNative(sql, params);
    while (r->Next()) {
      BalanceRow row;
      row.autoId = static_cast<int32_t>(r->GetInt64(0));
      row.ccode = r->IsNull(1) ? "" : std::string(r->GetText(1));
      row.ddate = std::string(r->GetText(2));
      row.cbustype = r->IsNull(3) ? "" : std::string(r->GetText(3));
      row.vendor = r->IsNull(4) ? std::nullopt : std::optional<std::string>(std::string(r->GetText(4)));
      row.cinvcode = r->IsNull(5) ? "" : std::string(r->GetText(5));
      row.iquantity = Number(*r, 6);
      row.isquantity = Number(*r, 7);
      row.iunitcost = Number(*r, 8);
      for (size_t f = 0; f < kFreeItemCount; ++f) {
        row.cfree[f] = OptionalText(*r, static_cast<int>(9 + f));
        // lineFree keeps only the items in use, the ones ReadBalance groups by, while cfree keeps
        // whatever the row has.
        if (r->GetInt64(static_cast<int>(9 + kFreeItemCount + f)) != 0) row.lineFree[f] = row.cfree[f];
      }
      row.open = StoredValue(row.iquantity - row.isquantity);
      row.openValue = StoredValue((row.iquantity - row.isquantity) * row.iunitcost);
      row.age = DaysBetween(row.ddate, filter.asOf);
      // Ages 30, 31, 90 and 91 fall into buckets 0, 1, 2 and 3.
      row.bucket = row.age <= 30 ? 0 : row.age <= 60 ? 1 : row.age <= 90 ? 2 : 3;
      // The same test as kOverSettled, to be changed together with it. Issued 10 and settled 12 is
      // over; so is issued -5 with settled 2, as the product -10 shows opposite signs.
      row.overSettled = std::fabs(row.isquantity) > std::fabs(row.iquantity) + kHalfStoredUnit ||
                        row.isquantity * row.iquantity < 0;
      byId[row.autoId] = rows.size();
      rows.push_back(std::move(row));
    }
  }
  if (rows.empty()) return rows;

  // The receipts that hold part of each row, by the journal's net (a released settlement nets to 0).
  std::vector<Variant> jparams;
  // recordoutlist is joined under the alias r because RowsCondition refers to it. The code is
  // wrapped in max since it is not a grouping column.
  std::string jsql =
      "SELECT s.AutoID, s.receipt_id, max(o.ccode), sum(s.quantity) FROM settlements s "
      "JOIN recordoutlist r ON r.AutoID = s.AutoID LEFT JOIN om_receipts o ON o.id = s.receipt_id";
  jsql += RowsCondition(filter, jparams);
  // A settlement of 5 and its release of -5 net to 0 and drop out here. The threshold's mark comes
  // last, so its value is bound after the filter's.
  jsql += " GROUP BY s.AutoID, s.receipt_id HAVING abs(sum(s.quantity)) >= ? ORDER BY s.AutoID, s.receipt_id";
  jparams.emplace_back(kHalfStoredUnit);
  auto j = conn.QueryNative(jsql, jparams);
  while (j->Next()) {
    const auto it = byId.find(static_cast<int32_t>(j->GetInt64(0)));
    // Skips a journal row whose issue row the first query did not return.
    if (it == byId.end()) continue;
    rows[it->second].receipts.push_back(
        {j->GetInt64(1), j->IsNull(2) ? "" : std::string(j->GetText(2)), StoredValue(j->GetDouble(3))});
  }
  return rows;
}

}  // namespace tarnwick::host::reports

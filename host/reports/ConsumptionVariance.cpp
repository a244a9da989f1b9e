/*
 * Compares what each settled receipt should have consumed with what was settled, and sums the
 * result per vendor and material code. ReadVariance runs one joined query that gives a line per
 * judged material. Headers without such materials are set aside for Recompute, which rebuilds the
 * lines through a SettleSession and spreads the held journal rows over them. Lines from both
 * sources then pass through Derive, are sorted and are summed. Derive has to come before the
 * summing, because the summary adds the rounded values and the amounts it fills in.
 */
#include "host/reports/ConsumptionVariance.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "frame/NumberFormat.h"
#include "host/ReceiptInputs.h"
#include "host/Receipts.h"
#include "host/SettleSession.h"
#include "host/UsageError.h"
#include "host/journal/JudgedMaterials.h"
#include "host/journal/SettlementJournal.h"

namespace tarnwick::host::reports {
namespace {

using automation::Variant;
using frame::field::kFreeItemCount;
using frame::field::kFreeItemNames;

std::optional<std::string> OptionalText(const data::ResultReader& r, int column) {
  if (r.IsNull(column)) return std::nullopt;
  std::string text(r.GetText(column));
  if (text.empty()) return std::nullopt;
  return text;
}

// Null, Empty and "" all become nullopt, as in the overload for result columns. Free items from a
// session and from the database therefore compare equal in SameItems when neither has a value.
std::optional<std::string> OptionalText(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return std::nullopt;
  std::string text = v.ToString();
  if (text.empty()) return std::nullopt;
  return text;
}

// A settlement whose header has no judged materials: its receipt is computed again.
struct Unjudged {
  int64_t headerId = 0;
  // Kept in 64 bits as the journal has it; Recompute checks that it fits before narrowing it.
  int64_t receipt = 0;
  std::string ccode, ddate;
  std::optional<std::string> vendor;
  JournalOptions options;
  double tolerance = 0;
};

// Fills the values derived from standard, settled and the settled amount.
void Derive(VarianceLine& line) {
  // The inputs are rounded first because everything below is derived from them. For example,
  // standard 100, settled 110 and settled amount 550 give difference 10, percent 10 and amount 10
  // * 550 / 110 = 50.
  line.standard = StoredValue(line.standard);
  line.settled = StoredValue(line.settled);
  line.settledAmount = StoredValue(line.settledAmount);
  // Rounded again because the subtraction brings back binary residue: 0.3 - 0.1 is
  // 0.19999999999999998 in binary and becomes 0.2.
  line.difference = StoredValue(line.settled - line.standard);
  line.percent = line.standard != 0
                     ? std::optional<double>(StoredValue(line.difference / line.standard * 100))
                     : std::nullopt;
  // Carries the sign of the difference when the unit cost is positive, so a short line has a
  // negative amount; ReadVariance leaves those out of the overrun.
  line.amount = line.settled != 0
                    ? std::optional<double>(StoredValue(line.difference * line.settledAmount / line.settled))
                    : std::nullopt;
  line.beyond = JudgeBeyond(line.standard, line.settled, line.tolerance, line.quantityDecimals);
}

// The period's first and last day from the calendar; UsageError when it has none.
std::pair<std::string, std::string> PeriodDates(data::Connection& conn, int32_t period) {
  auto r = conn.QueryNative("SELECT dbegin, dend FROM periods WHERE iperiod = ?", {Variant(period)});
  if (!r->Next())
    throw UsageError("period " + std::to_string(period) + " is not in the calendar (table periods)");
  return {std::string(r->GetText(0)), std::string(r->GetText(1))};
}

// Whether the issue row's free items are the material's: each item the material has a value for equal,
// a Null and an empty item alike.
bool SameItems(const FreeTexts& material, const FreeTexts& row) {
  // The test runs one way: an item the material leaves open accepts whatever the row has, while an
  // item the material does have fails against a row without one.
  for (size_t f = 0; f < kFreeItemCount; ++f) {
    if (material[f] && material[f] != row[f]) return false;
  }
  return true;
}

// The free items of the issue rows, by AutoID. The ids go into one statement per batch of kIdBatch, so
// that no statement passes either engine's limit of bound parameters.
std::map<int32_t, FreeTexts> FreeItemsOf(data::Connection& conn, const std::vector<int32_t>& ids) {
  constexpr size_t kIdBatch = 500;
  std::map<int32_t, FreeTexts> items;
  // 1200 ids make batches of 500, 500 and 200. An empty list runs no statement, so an IN without
  // values cannot arise.
  for (size_t first = 0; first < ids.size(); first += kIdBatch) {
    const size_t count = std::min(kIdBatch, ids.size() - first);
    std::string sql = "SELECT AutoID";
    for (const std::string_view name : kFreeItemNames) sql.append(", ").append(name);
    sql += " FROM recordoutlist WHERE AutoID IN (?";
    for (size_t i = 1; i < count; ++i) sql += ",?";
    sql += ")";
    std::vector<Variant> params;
    params.reserve(count);
    for (size_t i = 0; i < count; ++i) params.emplace_back(ids[first + i]);
    auto r = conn.QueryNative(sql, params);
    while (r->Next()) {
      // A row found without free items still gets an entry here; an id that is not in the table
      // gets none.
      FreeTexts& free = items[static_cast<int32_t>(r->GetInt64(0))];
      for (size_t f = 0; f < kFreeItemCount; ++f) free[f] = OptionalText(*r, static_cast<int>(1 + f));
    }
  }
  return items;
}

// The lines of receipts settled before the judged materials were kept: the standard materials by the
// header's options, the settled quantities from the journal's net rows.
std::vector<VarianceLine> Recompute(const data::ConnectionRef& conn, const std::vector<Unjudged>& unjudged) {
  std::vector<VarianceLine> lines;
  // Receipts settled with the same four options share one session. The tolerance is not part of
  // the key because it is only copied to the lines.
  std::map<std::tuple<int32_t, int32_t, int32_t, int16_t>, std::unique_ptr<SettleSession>> sessions;
  // Per receipt recomputed: its first line and the rows it holds.
  struct Held {
    // The receipt's lines are those from first up to but not including end. They are kept as
    // indices because lines still grows and may move its elements.
    size_t first = 0, end = 0;
    std::map<int32_t, HeldRow> rows;
  };
  std::vector<Held> held;
  std::vector<int32_t> heldIds;
  for (const Unjudged& u : unjudged) {
    const std::optional<ReceiptRow> receipt = FindReceipt(*conn, u.receipt);
    // A receipt that is gone or whose id does not fit gives no lines. The check also makes the
    // narrowing cast for HeldByReceipt below lossless.
    if (!receipt || !FitsComponentId(u.receipt)) continue;
    const auto key = std::make_tuple(u.options.materialsMode, u.options.attachMode, u.options.period,
                                     u.options.quantityDecimals);
    std::unique_ptr<SettleSession>& session = sessions[key];
    if (!session) {
      SettleSettings settings;
      settings.materialsMode = u.options.materialsMode;
      settings.attachMode = u.options.attachMode;
      settings.period = u.options.period;
      settings.quantityDecimals = u.options.quantityDecimals;
      session = std::make_unique<SettleSession>(conn, settings);
    }
    const ReceiptView view = session->Show(*receipt, "");
    Held h;
    h.first = lines.size();
    for (const MaterialResult& m : view.materials) {
      VarianceLine line;
      line.receipt = u.receipt;
      line.headerId = u.headerId;
      line.ccode = u.ccode;
      line.ddate = u.ddate;
      line.vendor = u.vendor;
      line.index = m.index;
      line.cinvcode = OptionalText(m.cinvcode).value_or("");
      for (size_t f = 0; f < kFreeItemCount; ++f) line.cfree[f] = OptionalText(m.cfree[f]);
      // Only the standard comes from the recomputation; settled and settledAmount start at 0 and
      // are filled from the journal rows further down.
      line.standard = m.iquantity;
      line.tolerance = u.tolerance;
      line.quantityDecimals = u.options.quantityDecimals;
      line.recomputed = true;
      lines.push_back(std::move(line));
    }
    h.end = lines.size();
    h.rows = HeldByReceipt(*conn, static_cast<int32_t>(u.receipt));
    for (const auto& [autoId, row] : h.rows) heldIds.push_back(autoId);
    held.push_back(std::move(h));
  }
  // The free items of every held row at once, not a query per row.
  std::sort(heldIds.begin(), heldIds.end());
  // Several receipts can hold parts of one issue row, so ids may repeat; unique drops only
  // neighbours and relies on the sort before it.
  heldIds.erase(std::unique(heldIds.begin(), heldIds.end()), heldIds.end());
  const std::map<int32_t, FreeTexts> items = FreeItemsOf(*conn, heldIds);
  for (const Held& h : held) {
    for (const auto& [autoId, row] : h.rows) {
      const auto it = items.find(autoId);
      const FreeTexts free = it == items.end() ? FreeTexts{} : it->second;
      // Each held row goes whole to the first line that matches, and the break keeps it from
      // counting twice when two materials share a code. A row that matches no line adds to none.
      for (size_t i = h.first; i < h.end; ++i) {
        if (lines[i].cinvcode != row.cinvcode || !SameItems(lines[i].cfree, free)) continue;
        lines[i].settled += row.quantity;
        lines[i].settledAmount += row.amount;
        break;
      }
    }
  }
  return lines;
}

// Returns references into s, so the key must not outlive the summary. A summary without a vendor
// sorts before those with one.
auto SummaryKey(const VarianceSummary& s) {
  return std::tie(s.vendor, s.cinvcode);
}

}  // namespace

const char* BeyondName(Beyond beyond) {
  switch (beyond) {
    case Beyond::kShort:
      return "short";
    case Beyond::kOver:
      return "over";
    default:
      return "";
  }
}

// A difference exactly at the limit is still within it. For a negative standard the sign is
// turned: standard -100, settled -110 and 5 percent give difference -10 * -1 = 10 against a limit
// of 5, so kOver. For a standard of 0 the limit is 0, and whatever does not round to 0 lies
// beyond.
Beyond JudgeBeyond(double standard, double settled, double tolerancePercent, int32_t quantityDecimals) {
  const frame::NumberFormat q = frame::NumberFormat::WithDecimals(quantityDecimals);
  const double s = q.Round(standard);
  const double difference = q.Round(q.Round(settled) - s) * (s < 0 ? -1 : 1);
  // The limit is rounded like the quantities: with 2 decimals, standard 12.34 at 10 percent allows
  // 1.23, so 13.57 is within and 13.58 is over.
  const double limit = q.Round(std::fabs(s) * tolerancePercent / 100);
  if (difference > limit) return Beyond::kOver;
  if (-difference > limit) return Beyond::kShort;
  return Beyond::kNone;
}

Variance ReadVariance(const data::ConnectionRef& conn, const VarianceFilter& filter) {
  RequireJudgedMaterials(*conn);
  std::string from = filter.from, to = filter.to;
  if (filter.period != 0) {
    const auto [begin, end] = PeriodDates(*conn, filter.period);
    // Narrows the filter's own bounds to the period, never widening them: a period of days 1 to 31
    // with a from on day 10 reads days 10 to 31. Ranges that do not overlap leave from after to,
    // and no receipt matches.
    if (from.empty() || begin > from) from = begin;
    if (to.empty() || end < to) to = end;
  }
  std::vector<Variant> params;
  // NOT EXISTS keeps only the header with the highest id of each receipt, so a receipt whose
  // latest header is a release drops out altogether. The outer joins keep a header whose receipt
  // or judged materials are absent.
  std::string sql =
      "SELECT h.id, h.receipt_id, h.tolerance, h.quantity_decimals, h.materials_mode, h.attach_mode, "
      "h.period, "
      "o.ccode, o.ddate, o.cvencode, " +
      JudgedMaterialColumns("m") +
      " FROM settlement_headers h LEFT JOIN om_receipts o ON o.id = h.receipt_id"
      " LEFT JOIN settlement_materials m ON m.header_id = h.id"
      " WHERE h.mode = 'settle' AND NOT EXISTS (SELECT 1 FROM settlement_headers l WHERE l.receipt_id = "
      "h.receipt_id AND l.id > h.id)";
  // Values are bound by position, so each condition must add its mark and its value together. A
  // vendor or date condition also drops headers without a receipt row, since a comparison with
  // Null does not hold.
  if (!filter.vendor.empty()) {
    sql += " AND o.cvencode = ?";
    params.emplace_back(filter.vendor);
  }
  if (!from.empty()) {
    sql += " AND o.ddate >= ?";
    params.emplace_back(from);
  }
  if (!to.empty()) {
    sql += " AND o.ddate <= ?";
    params.emplace_back(to);
  }

  Variance variance;
  std::vector<Unjudged> unjudged;
  {
    // The block ends the reader's life before Recompute runs its own queries on the same
    // connection.
    auto r = conn->QueryNative(sql, params);
    // The columns of the judged material, after the header's and the receipt's ten.
    constexpr int m = 10;
    while (r->Next()) {
      // The outer join leaves the material's columns Null for a header that has none.
      if (r->IsNull(m)) {
        Unjudged u;
        u.headerId = r->GetInt64(0);
        u.receipt = r->GetInt64(1);
        u.tolerance = r->IsNull(2) ? 0 : r->GetDouble(2);
        u.options.quantityDecimals = static_cast<int16_t>(r->GetInt64(3));
        u.options.materialsMode = static_cast<int32_t>(r->GetInt64(4));
        u.options.attachMode = static_cast<int32_t>(r->GetInt64(5));
        u.options.period = static_cast<int32_t>(r->GetInt64(6));
        u.ccode = r->IsNull(7) ? "" : std::string(r->GetText(7));
        u.ddate = r->IsNull(8) ? "" : std::string(r->GetText(8));
        u.vendor = OptionalText(*r, 9);
        unjudged.push_back(std::move(u));
        continue;
      }
      VarianceLine line;
      line.headerId = r->GetInt64(0);
      line.receipt = r->GetInt64(1);
      line.tolerance = r->IsNull(2) ? 0 : r->GetDouble(2);
      line.quantityDecimals = static_cast<int32_t>(r->GetInt64(3));
      line.ccode = r->IsNull(7) ? "" : std::string(r->GetText(7));
      line.ddate = r->IsNull(8) ? "" : std::string(r->GetText(8));
      line.vendor = OptionalText(*r, 9);
      line.index = static_cast<int32_t>(r->GetInt64(m + 2));
      line.cinvcode = r->IsNull(m + 3) ? "" : std::string(r->GetText(m + 3));
      for (size_t f = 0; f < kFreeItemCount; ++f)
        line.cfree[f] = OptionalText(*r, m + 4 + static_cast<int>(f));
      // The ten free items start at m + 4, so the quantities follow at m + 14. These offsets must
      // keep step with the order of JudgedMaterialColumns.
      line.standard = r->GetDouble(m + 14);
      line.settled = r->GetDouble(m + 15);
      line.settledAmount = r->GetDouble(m + 16);
      variance.lines.push_back(std::move(line));
    }
  }
  if (!unjudged.empty()) {
    std::vector<VarianceLine> again = Recompute(conn, unjudged);
    variance.lines.insert(variance.lines.end(), std::make_move_iterator(again.begin()),
                          std::make_move_iterator(again.end()));
  }
  for (VarianceLine& line : variance.lines) Derive(line);
  // Besides giving the promised order, this puts the lines of a receipt next to each other, which
  // the counting of receipts below depends on.
  std::sort(variance.lines.begin(), variance.lines.end(), [](const VarianceLine& a, const VarianceLine& b) {
    return std::tie(a.receipt, a.index) < std::tie(b.receipt, b.index);
  });

  std::map<std::pair<std::optional<std::string>, std::string>, size_t> at;
  std::vector<int64_t> lastReceipt;
  for (const VarianceLine& line : variance.lines) {
    // The map holds positions in summary, and lastReceipt runs parallel to it, so a new group must
    // add to both.
    const auto [it, added] = at.try_emplace({line.vendor, line.cinvcode}, variance.summary.size());
    if (added) {
      VarianceSummary s;
      s.vendor = line.vendor;
      s.cinvcode = line.cinvcode;
      variance.summary.push_back(std::move(s));
      lastReceipt.push_back(0);
    }
    VarianceSummary& s = variance.summary[it->second];
    // A receipt counts once per group even when several of its lines share the code: receipts 7,
    // 7, 9 count as 2.
    if (lastReceipt[it->second] != line.receipt) {
      ++s.receipts;
      lastReceipt[it->second] = line.receipt;
    }
    s.standard += line.standard;
    s.settled += line.settled;
    // Shortfalls do not offset overruns: amounts of 50 and -20 give an overrun of 50.
    if (line.amount && *line.amount > 0) s.overrun += *line.amount;
  }
  for (VarianceSummary& s : variance.summary) {
    s.standard = StoredValue(s.standard);
    s.settled = StoredValue(s.settled);
    s.difference = StoredValue(s.settled - s.standard);
    // Weighted by quantity: standards 100 and 300 with differences 10 and 0 give 10 / 400 = 2.5
    // percent, not the mean of 10 and 0.
    s.percent =
        s.standard != 0 ? std::optional<double>(StoredValue(s.difference / s.standard * 100)) : std::nullopt;
    s.overrun = StoredValue(s.overrun);
  }
  // The positions held in the map no longer apply once this has run.
  std::sort(variance.summary.begin(), variance.summary.end(),
            [](const VarianceSummary& a, const VarianceSummary& b) {
              if (a.overrun != b.overrun) return a.overrun > b.overrun;
              return SummaryKey(a) < SummaryKey(b);
            });
  return variance;
}

}  // namespace tarnwick::host::reports

#include "host/journal/SettlementJournal.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "frame/NumberFormat.h"
#include "host/ReceiptInputs.h"
#include "host/Receipts.h"
#include "host/StoredDecimals.h"
#include "host/UsageError.h"
#include "host/journal/JournalSchema.h"
#include "host/journal/JudgedMaterials.h"
#include "platform/automation/Error.h"
#include "platform/data/UnitOfWork.h"

namespace tarnwick::host {
namespace {

using automation::Variant;

const frame::NumberFormat& StoredFormat() {
  static const frame::NumberFormat format = frame::NumberFormat::WithDecimals(kStoredDecimals);
  return format;
}

// The most issue rows read by one statement.
constexpr size_t kIdBatch = 256;

// Half a unit of the stored scale: values compared here were rounded to it, or come from the issue row
// as entered.
constexpr double kTolerance = kHalfStoredUnit;

Variant NullableDouble(const data::ResultReader& r, int column) {
  return r.IsNull(column) ? Variant::Null() : Variant(r.GetDouble(column));
}

// Whether the first journal row of the issue row recorded that its settled quantity was Null before.
// A row written before the journal had headers says nothing about it (its header_id is Null).
bool IssueRowStartedNull(data::Connection& conn, int32_t autoId) {
  auto r = conn.QueryNative(
      "SELECT header_id, isquantity_before FROM settlements WHERE AutoID = ? ORDER BY id LIMIT 1",
      {Variant(autoId)});
  return r->Next() && !r->IsNull(0) && r->IsNull(1);
}

bool FeeStartedNull(data::Connection& conn, int32_t receiptId) {
  {
    auto legacy = conn.QueryNative(
        "SELECT count(*) FROM settlements WHERE receipt_id = ? AND header_id IS NULL", {Variant(receiptId)});
    if (legacy->Next() && legacy->GetInt64(0) > 0) return false;
  }
  auto r =
      conn.QueryNative("SELECT fee_before FROM settlement_headers WHERE receipt_id = ? ORDER BY id LIMIT 1",
                       {Variant(receiptId)});
  return r->Next() && r->IsNull(0);
}

// The header's columns as its reads select them: the select list and each column's place in a row
// come from this one list, so a read names a column, never a position.
enum HeaderColumn : int {
  kHeaderId,
  kHeaderReceipt,
  kHeaderMode,
  kHeaderMaterialsMode,
  kHeaderAttachMode,
  kHeaderPeriod,
  kHeaderQuantityDecimals,
  kHeaderOperator,
  kHeaderCreatedAt,
  kHeaderMaterialFee,
  kHeaderRowCount,
  kHeaderTolerance,
  kHeaderColumnCount
};
constexpr std::array<const char*, kHeaderColumnCount> kHeaderColumnNames = {
    journal::header::kId,
    journal::header::kReceiptId,
    journal::header::kMode,
    journal::header::kMaterialsMode,
    journal::header::kAttachMode,
    journal::header::kPeriod,
    journal::header::kQuantityDecimals,
    journal::header::kOperator,
    journal::header::kCreatedAt,
    journal::header::kMaterialFee,
    journal::header::kRowCount,
    journal::header::kTolerance};

const std::string& HeaderSelectList() {
  static const std::string list = [] {
    std::string columns;
    for (const char* name : kHeaderColumnNames) columns += (columns.empty() ? "" : ", ") + std::string(name);
    return columns;
  }();
  return list;
}

SettlementHeader HeaderOf(const data::ResultReader& r) {
  SettlementHeader h;
  h.id = r.GetInt64(kHeaderId);
  h.receiptId = static_cast<int32_t>(r.GetInt64(kHeaderReceipt));
  h.reverse = r.GetText(kHeaderMode) == journal::kReverse;
  h.options.materialsMode = static_cast<int32_t>(r.GetInt64(kHeaderMaterialsMode));
  h.options.attachMode = static_cast<int32_t>(r.GetInt64(kHeaderAttachMode));
  h.options.period = static_cast<int32_t>(r.GetInt64(kHeaderPeriod));
  h.options.quantityDecimals = static_cast<int16_t>(r.GetInt64(kHeaderQuantityDecimals));
  h.operatorName = std::string(r.GetText(kHeaderOperator));
  h.createdAt = std::string(r.GetText(kHeaderCreatedAt));
  h.materialFee = r.GetDouble(kHeaderMaterialFee);
  h.rowCount = static_cast<int32_t>(r.GetInt64(kHeaderRowCount));
  h.tolerance = r.IsNull(kHeaderTolerance) ? 0 : r.GetDouble(kHeaderTolerance);
  return h;
}

// An id as a bound value: a 32-bit integer where it fits, else the (exact) double of it.
Variant IdVariant(int64_t id) {
  if (id >= INT32_MIN && id <= INT32_MAX) return Variant(static_cast<int32_t>(id));
  return Variant(static_cast<double>(id));
}

std::string Digits(double value) {
  return frame::NumberFormat::WithDecimals(kStoredDecimals).Format(value);
}

}  // namespace

double StoredValue(double value) {
  return StoredFormat().Round(value);
}

std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return buffer;
}

std::map<int32_t, HeldRow> HeldByReceipt(data::Connection& conn, int32_t receiptId) {
  std::map<int32_t, HeldRow> held;
  // A release negates exactly what was settled; what rounds to 0 at the stored decimals is released
  // (compared without round, which PostgreSQL has only for numeric).
  auto r = conn.QueryNative(
      "SELECT AutoID, sum(quantity), sum(amount), max(cinvcode) FROM settlements WHERE receipt_id = ? "
      "GROUP BY AutoID HAVING abs(sum(quantity)) >= ? ORDER BY AutoID",
      {Variant(receiptId), Variant(kTolerance)});
  while (r->Next()) {
    held[static_cast<int32_t>(r->GetInt64(0))] = {StoredValue(r->GetDouble(1)), StoredValue(r->GetDouble(2)),
                                                  r->IsNull(3) ? "" : std::string(r->GetText(3))};
  }
  return held;
}

std::vector<SettlementHeader> HeadersOf(data::Connection& conn, int32_t receiptId) {
  std::vector<SettlementHeader> headers;
  auto r = conn.QueryNative(
      "SELECT " + HeaderSelectList() + " FROM " + journal::kHeaderTable + " WHERE receipt_id = ? ORDER BY id",
      {Variant(receiptId)});
  while (r->Next()) headers.push_back(HeaderOf(*r));
  return headers;
}

std::optional<SettlementHeader> LatestHeader(data::Connection& conn, int32_t receiptId) {
  auto r = conn.QueryNative("SELECT " + HeaderSelectList() + " FROM " + journal::kHeaderTable +
                                " WHERE receipt_id = ? ORDER BY id DESC LIMIT 1",
                            {Variant(receiptId)});
  if (!r->Next()) return std::nullopt;
  return HeaderOf(*r);
}

bool HoldsSettlement(data::Connection& conn, int32_t receiptId, const std::map<int32_t, HeldRow>* held) {
  // Rows that net to something always count, also where no header was written for them (a journal
  // from before headers, or a writer that does not write them): a receipt is never settled twice.
  if (held != nullptr && !held->empty()) return true;
  if (const auto latest = LatestHeader(conn, receiptId); latest && !latest->reverse) return true;
  return held == nullptr && !HeldByReceipt(conn, receiptId).empty();
}

void RequireCurrentJournal(data::Connection& conn) {
  try {
    // The table and the columns added last.
    conn.QueryNative(std::string("SELECT count(*) FROM ") + journal::kHeaderTable + " WHERE 1 = 0", {})
        ->Next();
    conn.QueryNative(std::string("SELECT ") + journal::row::kHeaderId + ", " +
                         journal::row::kIsQuantityBefore + " FROM " + journal::kRowTable + " WHERE 1 = 0",
                     {})
        ->Next();
  } catch (const automation::Error& e) {
    throw UsageError(conn.DatabaseName() + ": the settlement journal is older than this program (" +
                     e.description() + "); bring the schema up to date with: tarnwick init " +
                     conn.DatabaseName());
  }
}

namespace {

// A PostgreSQL array literal of the values, for a parameter cast to an array type: numbers exact, Null as
// NULL, texts quoted.
std::string ArrayLiteral(const std::vector<Variant>& values) {
  std::string out = "{";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    const Variant& v = values[i];
    if (v.IsNull()) {
      out += "NULL";
    } else if (v.type() == automation::VarType::String) {
      out += '"';
      for (char c : v.AsString()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
    } else {
      out += fmt::format("{}", v.ToDouble());
    }
  }
  return out + "}";
}

// The write of a plan on a server as one statement, so one round trip (with the unit's commit, given
// kCommit): every issue row's compare and set and the fee's, and only when all of them hold, the header,
// the rows' new quantities, the journal rows (in the plan's order, after the header), the judged
// materials (JudgedMaterials.h) and the fee. A refused write writes nothing, so that a commit sent with it
// keeps nothing of it. The server answers the header's id, the rows whose compare held and whether the
// fee's did; the refusal names the first that did not.
std::optional<Refusal> WritePlanAtOnce(data::Connection& conn, const WriteRequest& request,
                                       const SettlementPlan& plan, const std::vector<Variant>& afters,
                                       const std::string& mode, const std::string& now, WriteEnd end) {
  const ReceiptResult& result = *request.result;
  const Lang lang = request.lang;
  const std::string receipt = std::to_string(result.id);
  // The issue rows a column each: AutoID, the settled quantity after and before, the journal's quantity,
  // code and amount.
  std::array<std::vector<Variant>, 6> rows;
  for (size_t i = 0; i < plan.rows.size(); ++i) {
    const SettlementPlan::Row& planned = plan.rows[i];
    rows[0].emplace_back(planned.row->autoId);
    rows[1].push_back(afters[i]);
    rows[2].push_back(planned.before);
    rows[3].emplace_back(planned.delta);
    rows[4].emplace_back(planned.row->cinvcode);
    rows[5].emplace_back(StoredValue(planned.row->imsprice));
  }
  // The judged materials a column each: the item's index, code, ten free items, standard, settled,
  // amount, as JudgedMaterials.h stores them.
  std::array<std::vector<Variant>, 15> items;
  for (const MaterialResult& m : result.materials) {
    items[0].emplace_back(m.index);
    items[1].push_back(m.cinvcode);
    for (size_t f = 0; f < m.cfree.size(); ++f) items[2 + f].push_back(m.cfree[f]);
    items[12].emplace_back(StoredValue(m.iquantity));
    items[13].emplace_back(StoredValue(m.isquantity));
    items[14].emplace_back(StoredValue(m.ismoney));
  }
  // Every clause as the file's one-row statements have it: a row changes only while its settled quantity
  // is the one read, and its new one stays on the side of the issued quantity and, for a settlement,
  // within it; the fee likewise. k: the rows whose compare holds; e: the fee's; c: all of them.
  static const std::string kWrite =
      "WITH v AS (SELECT * FROM unnest(?::integer[], ?::double precision[], ?::double precision[], "
      "?::double precision[], ?::text[], ?::double precision[]) WITH ORDINALITY "
      "AS v(autoid, after, before, delta, cinvcode, amount, ord)), "
      "k AS (SELECT recordoutlist.AutoID FROM recordoutlist JOIN v ON recordoutlist.AutoID = v.autoid "
      "WHERE (CASE WHEN v.before IS NULL THEN recordoutlist.isquantity IS NULL "
      "ELSE recordoutlist.isquantity = v.before END) "
      "AND (v.after IS NULL OR (v.after * recordoutlist.iquantity >= 0 AND "
      "(? = 0 OR abs(v.after) <= abs(recordoutlist.iquantity) + ?)))), "
      "e AS (SELECT 1 FROM om_receipts WHERE id = ? AND (CASE WHEN ?::double precision IS NULL "
      "THEN iMaterialFee IS NULL ELSE iMaterialFee = ?::double precision END)), "
      "c AS (SELECT (SELECT count(*) FROM k) = (SELECT count(*) FROM v) AND EXISTS (SELECT 1 FROM e) AS ok), "
      "h AS (INSERT INTO settlement_headers (receipt_id, mode, materials_mode, attach_mode, period, "
      "quantity_decimals, operator, created_at, material_fee, fee_before, row_count, tolerance) "
      "SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ?::double precision, ?, ? FROM c WHERE c.ok RETURNING id), "
      "u AS (UPDATE recordoutlist SET isquantity = v.after FROM v, c WHERE c.ok "
      "AND recordoutlist.AutoID = v.autoid RETURNING 1), "
      "s AS (INSERT INTO settlements (receipt_id, AutoID, cinvcode, quantity, amount, mode, created_at, "
      "header_id, isquantity_before) SELECT ?, v.autoid, v.cinvcode, v.delta, v.amount, ?, ?, h.id, v.before "
      "FROM v CROSS JOIN h ORDER BY v.ord RETURNING 1), "
      "m AS (INSERT INTO settlement_materials (" +
      JudgedMaterialColumns("") +
      ") "
      "SELECT h.id, ?, w.itemindex, w.cinvcode, w.f1, w.f2, w.f3, w.f4, w.f5, w.f6, w.f7, w.f8, w.f9, w.f10, "
      "w.standard, w.settled, w.amount FROM h CROSS JOIN unnest(?::integer[], ?::text[], "
      "?::text[], ?::text[], ?::text[], ?::text[], ?::text[], ?::text[], ?::text[], ?::text[], ?::text[], "
      "?::text[], ?::double precision[], ?::double precision[], ?::double precision[]) WITH ORDINALITY "
      "AS w(itemindex, cinvcode, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, standard, settled, amount, ord) "
      "ORDER BY w.ord RETURNING 1), "
      "f AS (UPDATE om_receipts SET iMaterialFee = ?::double precision FROM c WHERE c.ok AND id = ? "
      "RETURNING 1) "
      "SELECT (SELECT id FROM h), (SELECT count(*) FROM s), (SELECT count(*) FROM f), "
      "array_to_string(ARRAY(SELECT AutoID FROM k ORDER BY AutoID), ','), (SELECT count(*) FROM e), "
      "(SELECT count(*) FROM u)";
  // The values in the order of the text's placeholders: v, k, e, h, s, m, f.
  std::vector<Variant> params;
  for (const std::vector<Variant>& column : rows) params.emplace_back(ArrayLiteral(column));
  params.insert(params.end(), {Variant(result.reverse ? 0 : 1), Variant(kTolerance)});
  params.insert(params.end(), {IdVariant(result.id), plan.feeBefore, plan.feeBefore});
  params.insert(params.end(), {IdVariant(result.id), Variant(mode), Variant(request.options.materialsMode),
                               Variant(request.options.attachMode), Variant(request.options.period),
                               Variant(static_cast<int32_t>(request.options.quantityDecimals)),
                               Variant(request.operatorName), Variant(now),
                               Variant(StoredValue(result.materialFee)), plan.feeBefore,
                               Variant(static_cast<int32_t>(result.rows.size())), Variant(result.tolerance)});
  params.insert(params.end(), {IdVariant(result.id), Variant(mode), Variant(now)});
  params.push_back(IdVariant(result.id));
  for (const std::vector<Variant>& column : items) params.emplace_back(ArrayLiteral(column));
  params.insert(params.end(), {plan.feeAfter, IdVariant(result.id)});
  bool committed = false;
  auto r = end == WriteEnd::kCommit ? conn.QueryNativeThenCommit(kWrite, params, committed)
                                    : conn.QueryNative(kWrite, params);
  r->Next();
  std::vector<int32_t> changed;
  {
    const std::string list(r->GetText(3));
    size_t at = 0;
    while (at < list.size()) {
      size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      changed.push_back(static_cast<int32_t>(std::stol(list.substr(at, comma - at))));
      at = comma + 1;
    }
  }
  for (const SettlementPlan::Row& planned : plan.rows) {
    if (!std::binary_search(changed.begin(), changed.end(), planned.row->autoId)) {
      return Refusal{RefusalKind::kChangedMeanwhile, planned.row->autoId,
                     HostText(lang, Text::kRowChanged, {receipt, std::to_string(planned.row->autoId)})};
    }
  }
  if (r->GetInt64(4) != 1)
    return Refusal{RefusalKind::kChangedMeanwhile, 0, HostText(lang, Text::kReceiptChanged, {receipt})};
  // Every compare held, so everything was written.
  if (r->IsNull(0) || r->GetInt64(1) != static_cast<int64_t>(plan.rows.size()) || r->GetInt64(2) != 1 ||
      r->GetInt64(5) != static_cast<int64_t>(plan.rows.size()))
    throw std::logic_error("the server's write of receipt " + receipt + " wrote only a part");
  if (end == WriteEnd::kCommit && !committed) conn.CommitTrans();
  return std::nullopt;
}

}  // namespace

// Reads and checks everything the write depends on; the refusal's text, or none with the plan filled.
std::optional<Refusal> PlanSettlement(data::Connection& conn, const WriteRequest& request,
                                      SettlementPlan& plan, bool locking) {
  const ReceiptResult& result = *request.result;
  const Lang lang = request.lang;
  const std::string receipt = std::to_string(result.id);
  // The road refuses a receipt whose id the component cannot carry; nothing is written for one either.
  if (!FitsComponentId(result.id)) {
    return Refusal{
        RefusalKind::kIdOutOfRange, 0,
        HostText(lang, Text::kBadInput, {"om_receipts", receipt, "id", "out of the 32-bit integer range"})};
  }
  // The write's locks, taken here in the one order every writer keeps (docs/decisions.md): the
  // receipt's row, then its issue rows by AutoID, then the journal's new rows. Two writers then never
  // wait for each other in a circle. A check alone locks nothing: a preview waits for no writer.
  const std::string lock(locking ? data::LockingClause(conn.Dialect()) : "");
  // The receipt's row, then its issue rows as they stand, a batch of ids at a time. A batch has one of a
  // few sizes (the last id repeated to fill it), so that the engine keeps one compiled statement per
  // size; a server takes them all as one array, whose kept plan finds each id by its index whatever
  // the table's statistics say (a list of 32 values was planned as a scan of the whole table). They go
  // ahead together (one round trip on a server), in the lock order.
  std::vector<data::Connection::Read> reads;
  reads.push_back({"SELECT iMaterialFee FROM om_receipts WHERE id = ?" + lock, {IdVariant(result.id)}});
  std::vector<int32_t> rowIds;
  rowIds.reserve(result.rows.size());
  for (const RowResult& row : result.rows) rowIds.push_back(row.autoId);
  std::sort(rowIds.begin(), rowIds.end());
  if (conn.Dialect() == data::SqlDialect::kPostgres && !rowIds.empty()) {
    const std::vector<Variant> ids(rowIds.begin(), rowIds.end());
    reads.push_back(
        {"SELECT AutoID, iquantity, isquantity FROM recordoutlist WHERE AutoID = ANY(?::integer[])" +
             (lock.empty() ? "" : " ORDER BY AutoID" + lock),
         {Variant(ArrayLiteral(ids))}});
    rowIds.clear();
  }
  for (size_t first = 0; first < rowIds.size(); first += kIdBatch) {
    const size_t count = std::min(kIdBatch, rowIds.size() - first);
    size_t size = 8;
    while (size < count) size *= 2;
    std::string sql = "SELECT AutoID, iquantity, isquantity FROM recordoutlist WHERE AutoID IN (?";
    for (size_t i = 1; i < size; ++i) sql += ",?";
    sql += ")";
    if (!lock.empty()) sql += " ORDER BY AutoID" + lock;
    std::vector<Variant> ids;
    ids.reserve(size);
    for (size_t i = 0; i < size; ++i) ids.emplace_back(rowIds[first + std::min(i, count - 1)]);
    reads.push_back({std::move(sql), std::move(ids)});
  }
  conn.Prefetch(reads);
  {
    auto r = conn.QueryNative(reads[0].sql, reads[0].params);
    if (!r->Next())
      return Refusal{RefusalKind::kReceiptGone, 0, HostText(lang, Text::kReceiptGone, {receipt})};
    plan.feeBefore = NullableDouble(*r, 0);
  }
  const auto receiptId = static_cast<int32_t>(result.id);  // it fits: checked above
  const std::map<int32_t, HeldRow> held = HeldByReceipt(conn, receiptId);
  const bool holds = HoldsSettlement(conn, receiptId, &held);
  if (!result.reverse && holds)
    return Refusal{RefusalKind::kAlreadySettled, 0, HostText(lang, Text::kAlreadySettled, {receipt})};
  if (result.reverse && !holds)
    return Refusal{RefusalKind::kNothingHeld, 0, HostText(lang, Text::kNothingToReverse, {receipt})};
  std::map<int32_t, std::pair<double, Variant>> current;  // AutoID -> iquantity, isquantity
  for (size_t i = 1; i < reads.size(); ++i) {
    auto r = conn.QueryNative(reads[i].sql, reads[i].params);
    while (r->Next()) {
      current[static_cast<int32_t>(r->GetInt64(0))] = {r->IsNull(1) ? 0 : r->GetDouble(1),
                                                       NullableDouble(*r, 2)};
    }
  }

  for (const RowResult& row : result.rows) {
    const std::string autoId = std::to_string(row.autoId);
    SettlementPlan::Row planned;
    planned.row = &row;
    planned.delta = StoredValue(row.imsquantity);
    if (result.reverse) {
      const auto it = held.find(row.autoId);
      const double holdsOfRow = it == held.end() ? 0 : it->second.quantity;
      if (std::fabs(planned.delta) > std::fabs(holdsOfRow) + kTolerance ||
          (planned.delta != 0 && (planned.delta < 0) == (holdsOfRow < 0))) {
        return Refusal{
            RefusalKind::kReleaseExceeds, row.autoId,
            HostText(lang, Text::kReleaseExceeds, {autoId, Digits(-planned.delta), Digits(holdsOfRow)})};
      }
    }
    const auto now = current.find(row.autoId);
    if (now == current.end())
      return Refusal{RefusalKind::kIssueRowGone, row.autoId,
                     HostText(lang, Text::kIssueRowGone, {receipt, autoId})};
    const double issued = now->second.first;
    planned.before = now->second.second;
    const double settled =
        StoredValue((planned.before.IsNull() ? 0 : planned.before.AsDouble()) + planned.delta);
    // A settlement stays between 0 and the issued quantity; a release does not pass 0.
    const bool beyond =
        settled * issued < 0 || (!result.reverse && std::fabs(settled) > std::fabs(issued) + kTolerance);
    if (beyond) {
      // Another session is named only when the row's settled quantity is not the one the result was
      // built on; otherwise the result itself goes beyond the row.
      const auto settledOf = [](const Variant& v) { return v.IsNumeric() ? StoredValue(v.ToDouble()) : 0.0; };
      const size_t k = static_cast<size_t>(&row - result.rows.data());
      const Variant builtOn = k < result.rowsBuiltOn.size() ? result.rowsBuiltOn[k] : Variant();
      const bool meanwhile =
          !result.reverse && !builtOn.IsEmpty() && settledOf(builtOn) != settledOf(planned.before);
      const Text text = result.reverse ? Text::kRowPastZero
                        : meanwhile    ? Text::kRowBeyondIssuedMeanwhile
                                       : Text::kRowBeyondIssued;
      return Refusal{RefusalKind::kRowOutOfBounds, row.autoId,
                     HostText(lang, text,
                              {receipt, autoId, Digits(planned.delta), Digits(settled), Digits(issued),
                               Digits(settledOf(builtOn)), Digits(settledOf(planned.before))})};
    }
    // A release back to 0: whether it is Null again is read by the write, right before it writes the row.
    planned.after = Variant(settled);
    plan.rows.push_back(std::move(planned));
  }

  const double sum =
      (plan.feeBefore.IsNull() ? 0 : plan.feeBefore.AsDouble()) + StoredValue(result.materialFee);
  // A fee held near the end of the range of doubles (written by other means) plus this one.
  if (!std::isfinite(sum)) {
    return Refusal{RefusalKind::kFeeOutOfRange, 0,
                   HostText(lang, Text::kBadInput,
                            {"om_receipts", receipt, "iMaterialFee",
                             "adding the settlement's fee " + Digits(StoredValue(result.materialFee)) +
                                 " would leave the range of a number"})};
  }
  const double fee = StoredValue(sum);
  plan.feeAfter = Variant(fee);
  if (result.reverse && fee == 0 && FeeStartedNull(conn, result.id)) plan.feeAfter = Variant::Null();
  return std::nullopt;
}

std::optional<Refusal> CheckSettlement(data::Connection& conn, const WriteRequest& request) {
  SettlementPlan plan;
  return PlanSettlement(conn, request, plan, false);
}

std::optional<Refusal> WriteSettlement(data::Connection& conn, const WriteRequest& request, WriteEnd end) {
  SettlementPlan plan;
  if (std::optional<Refusal> refusal = PlanSettlement(conn, request, plan, true)) return refusal;
  return WritePlan(conn, request, plan, end);
}

std::optional<Refusal> WritePlan(data::Connection& conn, const WriteRequest& request,
                                 const SettlementPlan& plan, WriteEnd end) {
  const ReceiptResult& result = *request.result;
  const Lang lang = request.lang;
  const std::string receipt = std::to_string(result.id);
  const std::string mode = result.reverse ? journal::kReverse : journal::kSettle;
  const std::string now = UtcNow();

  // What each row becomes: a release back to 0 is Null again where the row started Null.
  std::vector<Variant> afters;
  afters.reserve(plan.rows.size());
  for (const SettlementPlan::Row& planned : plan.rows) {
    Variant after = planned.after;
    if (result.reverse && after.AsDouble() == 0 && IssueRowStartedNull(conn, planned.row->autoId))
      after = Variant::Null();
    afters.push_back(std::move(after));
  }
  // A server is a round trip away: the write goes as one statement there.
  if (conn.Dialect() == data::SqlDialect::kPostgres) {
    return WritePlanAtOnce(conn, request, plan, afters, mode, now, end);
  }

  int64_t headerId = 0;
  {
    auto r = conn.QueryNative(
        "INSERT INTO settlement_headers (receipt_id, mode, materials_mode, attach_mode, period, "
        "quantity_decimals, operator, created_at, material_fee, fee_before, row_count, tolerance) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
        {IdVariant(result.id), Variant(mode), Variant(request.options.materialsMode),
         Variant(request.options.attachMode), Variant(request.options.period),
         Variant(static_cast<int32_t>(request.options.quantityDecimals)), Variant(request.operatorName),
         Variant(now), Variant(StoredValue(result.materialFee)), plan.feeBefore,
         Variant(static_cast<int32_t>(result.rows.size())), Variant(result.tolerance)});
    if (r->Next()) headerId = r->GetInt64(0);
    while (r->Next()) {
    }
  }
  WriteJudgedMaterials(conn, headerId, request);

  for (size_t i = 0; i < plan.rows.size(); ++i) {
    const SettlementPlan::Row& planned = plan.rows[i];
    const RowResult& row = *planned.row;
    const Variant& after = afters[i];
    // Compare and set: the row changes only when its settled quantity is still the one read, and the
    // new one stays within the row by the database's own values, whatever the host read.
    std::string sql = "UPDATE recordoutlist SET isquantity = ? WHERE AutoID = ?";
    std::vector<Variant> params = {after, Variant(row.autoId)};
    if (planned.before.IsNull()) {
      sql += " AND isquantity IS NULL";
    } else {
      sql += " AND isquantity = ?";
      params.push_back(planned.before);
    }
    if (!after.IsNull()) {
      sql += " AND ? * iquantity >= 0";
      params.push_back(after);
      if (!result.reverse) {
        sql += " AND ? <= abs(iquantity) + ?";
        params.insert(params.end(), {Variant(std::fabs(after.AsDouble())), Variant(kTolerance)});
      }
    }
    if (conn.ExecuteNative(sql, params) != 1) {
      return Refusal{RefusalKind::kChangedMeanwhile, row.autoId,
                     HostText(lang, Text::kRowChanged, {receipt, std::to_string(row.autoId)})};
    }
    conn.ExecuteNative(
        "INSERT INTO settlements (receipt_id, AutoID, cinvcode, quantity, amount, mode, created_at, "
        "header_id, "
        "isquantity_before) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {IdVariant(result.id), Variant(row.autoId), Variant(row.cinvcode), Variant(planned.delta),
         Variant(StoredValue(row.imsprice)), Variant(mode), Variant(now), IdVariant(headerId),
         planned.before});
  }

  std::string sql = "UPDATE om_receipts SET iMaterialFee = ? WHERE id = ?";
  std::vector<Variant> params = {plan.feeAfter, IdVariant(result.id)};
  if (plan.feeBefore.IsNull()) {
    sql += " AND iMaterialFee IS NULL";
  } else {
    sql += " AND iMaterialFee = ?";
    params.push_back(plan.feeBefore);
  }
  if (conn.ExecuteNative(sql, params) != 1)
    return Refusal{RefusalKind::kChangedMeanwhile, 0, HostText(lang, Text::kReceiptChanged, {receipt})};
  if (end == WriteEnd::kCommit) conn.CommitTrans();
  return std::nullopt;
}

std::optional<Refusal> PersistSettlement(data::Connection& conn, const WriteRequest& request) {
  // Keyed as a run's units are (SettlementRun.h), by the receipt as it stands now; the write reads it
  // again inside the unit, and refuses a receipt gone meanwhile.
  const std::optional<ReceiptRow> receipt =
      FitsComponentId(request.result->id) ? FindReceipt(conn, request.result->id) : std::nullopt;
  data::UnitOfWork unit = receipt ? data::UnitOfWork(conn, UnitKeys(*receipt))
                                  : data::UnitOfWork(conn, data::TransactionMode::kWrite);
  std::optional<Refusal> refusal = WriteSettlement(conn, request);
  if (refusal) {
    unit.Rollback();
  } else {
    unit.Commit();
  }
  return refusal;
}

}  // namespace tarnwick::host

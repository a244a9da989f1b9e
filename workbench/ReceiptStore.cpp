#include "workbench/ReceiptStore.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace tarnwick::workbench {
namespace {

using automation::Variant;

constexpr const char* kColumns =
    "id, ccode, ddate, cvencode, cinvcode, ifnull(iomodid, 0), ifnull(iquantity, 0), ifnull(iMaterialFee, 0), "
    "cfree1, cfree2, cfree3, cfree4, cfree5, cfree6, cfree7, cfree8, cfree9, cfree10";

std::string TextOf(const data::ResultReader& r, int column) {
  if (r.IsNull(column)) return "";
  return std::string(r.GetText(column));
}

ReceiptHeader HeaderOf(const data::ResultReader& r) {
  ReceiptHeader h;
  h.id = static_cast<int32_t>(r.GetInt64(0));
  h.ccode = TextOf(r, 1);
  h.ddate = TextOf(r, 2).substr(0, 10);
  h.cvencode = TextOf(r, 3);
  h.cinvcode = TextOf(r, 4);
  h.iomodid = static_cast<int32_t>(r.GetInt64(5));
  h.iquantity = r.GetDouble(6);
  h.iMaterialFee = r.GetDouble(7);
  for (int i = 8; i < 18; ++i) {
    const std::string v = TextOf(r, i);
    if (v.empty()) continue;
    if (!h.freeItems.empty()) h.freeItems += "/";
    h.freeItems += v;
  }
  return h;
}

std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return buffer;
}

int64_t Changes(data::Connection& conn) {
  auto r = conn.QueryNative("SELECT changes()", {});
  r->Next();
  return r->GetInt64(0);
}

// The journal's sums are doubles: what rounds to 0 at six decimals is nothing held.
constexpr const char* kHeldSql =
    "SELECT AutoID, sum(quantity) FROM settlements WHERE receipt_id = ? GROUP BY AutoID "
    "HAVING round(sum(quantity), 6) <> 0 ORDER BY AutoID";

}  // namespace

std::vector<ReceiptListing> ListReceipts(data::Connection& conn) {
  std::map<int32_t, bool> settled;
  {
    auto r = conn.QueryNative(
        "SELECT receipt_id FROM settlements GROUP BY receipt_id, AutoID HAVING round(sum(quantity), 6) <> 0",
        {});
    while (r->Next()) settled[static_cast<int32_t>(r->GetInt64(0))] = true;
  }
  std::vector<ReceiptListing> list;
  auto r = conn.QueryNative(std::string("SELECT ") + kColumns + " FROM om_receipts ORDER BY ddate, id", {});
  while (r->Next()) {
    ReceiptListing l;
    l.header = HeaderOf(*r);
    l.settled = settled.count(l.header.id) > 0;
    list.push_back(std::move(l));
  }
  return list;
}

std::optional<ReceiptHeader> ReadReceipt(data::Connection& conn, int32_t id) {
  auto r = conn.QueryNative(std::string("SELECT ") + kColumns + " FROM om_receipts WHERE id = ?", {Variant(id)});
  if (!r->Next()) return std::nullopt;
  return HeaderOf(*r);
}

std::map<int32_t, double> HeldByReceipt(data::Connection& conn, int32_t receiptId) {
  std::map<int32_t, double> held;
  auto r = conn.QueryNative(kHeldSql, {Variant(receiptId)});
  while (r->Next()) held[static_cast<int32_t>(r->GetInt64(0))] = r->GetDouble(1);
  return held;
}

int32_t PeriodOfNewestReceipt(data::Connection& conn) {
  auto r = conn.QueryNative(
      "SELECT iperiod FROM periods WHERE dbegin <= (SELECT max(ddate) FROM om_receipts) AND "
      "(SELECT max(ddate) FROM om_receipts) <= dend ORDER BY iperiod",
      {});
  return r->Next() ? static_cast<int32_t>(r->GetInt64(0)) : 0;
}

SaveOutcome SaveSettlement(data::Connection& conn, const SaveRequest& request) {
  SaveOutcome outcome;
  const std::string mode = request.reverse ? "reverse" : "settle";
  const std::string now = UtcNow();
  conn.BeginTrans();
  try {
    // A write first, so that the write lock is taken (waiting for another writer) before anything is
    // read: two savers can then never both read the same open quantity.
    conn.ExecuteNative("UPDATE om_receipts SET id = id WHERE id = ?", {Variant(request.receiptId)});
    // Inside the transaction: what another operator committed before is seen here.
    const std::map<int32_t, double> held = HeldByReceipt(conn, request.receiptId);
    bool same = held.size() == request.heldAtOpen.size();
    for (auto a = held.begin(), b = request.heldAtOpen.begin(); same && a != held.end(); ++a, ++b)
      same = a->first == b->first && std::fabs(a->second - b->second) < 1e-6;
    if (!same) {
      outcome.conflict =
          request.reverse ? SaveOutcome::Conflict::kHoldingChanged : SaveOutcome::Conflict::kAlreadySettled;
      conn.RollbackTrans();
      return outcome;
    }
    for (const SavedRow& row : request.rows) {
      // Settling, the new settled quantity stays within the issued one (on the issued quantity's side of
      // 0); releasing, it does not pass 0. A row another operator took meanwhile fails the condition.
      conn.ExecuteNative(
          request.reverse
              ? "UPDATE recordoutlist SET isquantity = ifnull(isquantity, 0) + ?1 WHERE AutoID = ?2 AND "
                "((iquantity >= 0 AND ifnull(isquantity, 0) + ?1 >= -1e-9) OR "
                "(iquantity < 0 AND ifnull(isquantity, 0) + ?1 <= 1e-9))"
              : "UPDATE recordoutlist SET isquantity = ifnull(isquantity, 0) + ?1 WHERE AutoID = ?2 AND "
                "((iquantity >= 0 AND ifnull(isquantity, 0) + ?1 <= iquantity + 1e-9) OR "
                "(iquantity < 0 AND ifnull(isquantity, 0) + ?1 >= iquantity - 1e-9))",
          {Variant(row.quantity), Variant(row.autoId)});
      if (Changes(conn) != 1) {
        outcome.conflict = SaveOutcome::Conflict::kRowOvershoots;
        outcome.autoId = row.autoId;
        conn.RollbackTrans();
        return outcome;
      }
      conn.ExecuteNative(
          "INSERT INTO settlements (receipt_id, AutoID, cinvcode, quantity, amount, mode, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)",
          {Variant(request.receiptId), Variant(row.autoId), Variant(row.cinvcode), Variant(row.quantity),
           Variant(row.amount), Variant(mode), Variant(now)});
    }
    conn.ExecuteNative("UPDATE om_receipts SET iMaterialFee = ifnull(iMaterialFee, 0) + ? WHERE id = ?",
                       {Variant(request.materialFee), Variant(request.receiptId)});
    conn.CommitTrans();
  } catch (...) {
    conn.RollbackTrans();
    throw;
  }
  outcome.saved = true;
  return outcome;
}

}  // namespace tarnwick::workbench

/*
 * Writes settlement results to the database and derives from the settlements rows what a receipt
 * still holds. ApplySettlement appends signed rows instead of editing old ones, so the two readers
 * work by aggregating: HeldByReceipt sums both modes, while SettledTolerance looks at settle rows
 * alone.
 */
#include "host/SettlementJournal.h"

#include <chrono>
#include <ctime>

namespace tarnwick::host {
namespace {

using automation::Variant;

std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return buffer;
}

}  // namespace

std::map<int32_t, HeldRow> HeldByReceipt(data::Connection& conn, int32_t receiptId) {
  // Rows settled with 5 and reversed with -5 sum to 0 and drop out here. The filter tests quantity
  // alone, so an amount left over on such a row is not reported.
  std::map<int32_t, HeldRow> held;
  // A release negates exactly what was settled, but the sums are doubles: what rounds to 0 at six
  // decimals (compared without round, which PostgreSQL has only for numeric) is released.
  auto r = conn.QueryNative(
      "SELECT AutoID, sum(quantity), sum(amount) FROM settlements WHERE receipt_id = ? GROUP BY AutoID "
      "HAVING abs(sum(quantity)) >= 0.0000005 ORDER BY AutoID",
      {Variant(receiptId)});
  while (r->Next()) held[static_cast<int32_t>(r->GetInt64(0))] = {r->GetDouble(1), r->GetDouble(2)};
  return held;
}

double SettledTolerance(data::Connection& conn, int32_t receiptId) {
  auto r = conn.QueryNative("SELECT max(tolerance) FROM settlements WHERE receipt_id = ? AND mode = 'settle'",
                            {Variant(receiptId)});
  // max() over no rows still returns one row, holding NULL, so the IsNull test is what yields 0
  // for a receipt never settled.
  return r->Next() && !r->IsNull(0) ? r->GetDouble(0) : 0;
}

void ApplySettlement(data::Connection& conn, const ReceiptResult& result) {
  const std::string mode = result.reverse ? "reverse" : "settle";
  // Taken once, so that all rows of one call share the same created_at.
  const std::string now = UtcNow();
  conn.BeginTrans();
  try {
    for (const RowResult& row : result.rows) {
      // Without coalesce, a NULL isquantity would stay NULL after the addition.
      conn.ExecuteNative("UPDATE recordoutlist SET isquantity = coalesce(isquantity, 0) + ? WHERE AutoID = ?",
                         {Variant(row.imsquantity), Variant(row.autoId)});
      conn.ExecuteNative(
          "INSERT INTO settlements (receipt_id, AutoID, cinvcode, quantity, amount, mode, created_at, "
          "tolerance) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
          {Variant(result.id), Variant(row.autoId), Variant(row.cinvcode), Variant(row.imsquantity),
           Variant(row.imsprice), Variant(mode), Variant(now), Variant(result.tolerance)});
    }
    // Outside the loop because the fee belongs to the whole receipt; it is added even when
    // result.rows is empty.
    conn.ExecuteNative("UPDATE om_receipts SET iMaterialFee = coalesce(iMaterialFee, 0) + ? WHERE id = ?",
                       {Variant(result.materialFee), Variant(result.id)});
    conn.CommitTrans();
  } catch (...) {
    conn.RollbackTrans();
    throw;
  }
}

}  // namespace tarnwick::host

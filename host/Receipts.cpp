#include "host/Receipts.h"

#include <algorithm>
#include <set>

#include "frame/modPublic.h"
#include "host/ReceiptInputs.h"
#include "host/SqlHints.h"
#include "host/UsageError.h"
#include "host/journal/SettlementJournal.h"
#include "platform/automation/Error.h"

namespace tarnwick::host {
namespace {

using automation::Variant;

constexpr const char* kColumns =
    "id, ccode, ddate, cvencode, iomodid, cinvcode, cfree1, cfree2, cfree3, cfree4, cfree5, cfree6, cfree7, "
    "cfree8, cfree9, cfree10, iquantity, iMaterialFee";

Variant ValueOf(const data::ResultReader& r, int column) {
  using Storage = data::ResultReader::Storage;
  switch (r.StorageOf(column)) {
    case Storage::Null:
      return Variant::Null();
    case Storage::Integer:
      return Variant(static_cast<int32_t>(r.GetInt64(column)));
    case Storage::Real:
      return Variant(r.GetDouble(column));
    case Storage::Text:
      break;
  }
  return Variant(std::string(r.GetText(column)));
}

ReceiptRow RowOf(const data::ResultReader& r) {
  ReceiptRow row;
  row.id = r.GetInt64(0);
  row.ccode = ValueOf(r, 1);
  row.ddate = ValueOf(r, 2);
  row.cvencode = ValueOf(r, 3);
  row.iomodid = ValueOf(r, 4);
  row.cinvcode = ValueOf(r, 5);
  for (size_t i = 0; i < row.cfree.size(); ++i) row.cfree[i] = ValueOf(r, static_cast<int>(6 + i));
  row.iquantity = ValueOf(r, 16);
  row.iMaterialFee = ValueOf(r, 17);
  return row;
}

}  // namespace

std::string VendorKey(const ReceiptRow& r) {
  return frame::NullToStr(r.cvencode);
}

std::string LineKey(const ReceiptRow& r) {
  return r.iomodid.IsNull() ? "0" : frame::NullToStr(r.iomodid);
}

std::vector<std::string> UnitKeys(const ReceiptRow& r) {
  return {"vendor " + VendorKey(r), "line " + LineKey(r)};
}

std::optional<ReceiptRow> FindReceipt(data::Connection& conn, int64_t id) {
  // The exact id as read, also one beyond 32 bits (a double holds every id below 2^53 exactly).
  const Variant key =
      FitsComponentId(id) ? Variant(static_cast<int32_t>(id)) : Variant(static_cast<double>(id));
  auto r = conn.QueryNative(std::string("SELECT ") + kColumns + " FROM om_receipts WHERE id = ?", {key});
  if (!r->Next()) return std::nullopt;
  return RowOf(*r);
}

ReceiptRow ReadReceipt(data::Connection& conn, int32_t id) {
  if (std::optional<ReceiptRow> row = FindReceipt(conn, id)) return *std::move(row);
  std::string journal;
  try {
    const size_t held = HeldByReceipt(conn, id).size();
    if (held > 0) {
      journal = "; the journal still shows it holding " + std::to_string(held) +
                " issue rows, which stay settled until the receipt is restored and reversed";
    }
  } catch (const automation::Error&) {
    // A database without a journal: nothing more to say.
  }
  throw UsageError("unknown receipt " + std::to_string(id) + " (no such id in om_receipts" + journal + ")");
}

std::vector<ReceiptRow> SelectReceipts(data::Connection& conn, const std::vector<int32_t>& ids,
                                       const std::string& where, bool newestFirst) {
  std::vector<ReceiptRow> rows;
  if (!ids.empty()) {
    std::set<int32_t> seen;
    for (int32_t id : ids) {
      if (seen.insert(id).second) rows.push_back(ReadReceipt(conn, id));
    }
  } else {
    auto r = conn.QueryNative(std::string("SELECT ") + kColumns + " FROM om_receipts", {});
    while (r->Next()) rows.push_back(RowOf(*r));
  }

  if (where.find_first_not_of(" \t") != std::string::npos) {
    // The operator's condition is trusted SQL by design; it runs through the T-SQL connection, which
    // takes one statement and refuses comments and a second statement.
    std::set<int64_t> chosen;
    try {
      auto r = conn.Query("select id from om_receipts where (" + where + ")");
      while (r->Next()) chosen.insert(r->GetInt64(0));
    } catch (const automation::Error& e) {
      throw UsageError("--where: the database rejected the condition '" + where + "': " + e.description() +
                       SqlHint(e.description()));
    }
    std::erase_if(rows, [&](const ReceiptRow& row) { return chosen.count(row.id) == 0; });
  }

  std::sort(rows.begin(), rows.end(), [&](const ReceiptRow& a, const ReceiptRow& b) {
    const std::string da = a.ddate.IsNull() ? "" : a.ddate.ToString();
    const std::string db = b.ddate.IsNull() ? "" : b.ddate.ToString();
    if (da != db) return newestFirst ? da > db : da < db;
    return newestFirst ? a.id > b.id : a.id < b.id;
  });
  return rows;
}

std::string NewestReceiptDate(data::Connection& conn) {
  auto r = conn.QueryNative("SELECT max(ddate) FROM om_receipts", {});
  if (!r->Next() || r->IsNull(0)) return "";
  return std::string(r->GetText(0));
}

}  // namespace tarnwick::host

// Receipts: reading the receipts of om_receipts that a command chooses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/contracts/FieldNames.h"
#include "platform/automation/Variant.h"
#include "platform/data/Connection.h"

namespace tarnwick::host {

struct ReceiptRow {
  int64_t id = 0;  // as stored; the road runs only for ids the component carries (FitsComponentId)
  automation::Variant ccode, ddate, cvencode, iomodid, cinvcode;
  frame::field::FreeItems<automation::Variant> cfree;
  automation::Variant iquantity, iMaterialFee;
};

// The values a receipt's list reads issue rows by, as its condition places them: the vendor (a Null one
// as '') and the order line (a Null one as 0). Two receipts that share neither are offered no common
// issue row.
std::string VendorKey(const ReceiptRow& r);
std::string LineKey(const ReceiptRow& r);
// The keys of a write unit for the receipt (Connection::BeginKeyedWrite): its vendor's and its line's,
// so that every unit whose list reads by the same vendor or by the same line waits for it.
std::vector<std::string> UnitKeys(const ReceiptRow& r);

// The receipt with that id, or raises UsageError "unknown receipt ID" (saying so when the journal
// still holds a settlement of it).
ReceiptRow ReadReceipt(data::Connection& conn, int32_t id);
// The receipt with that id, or none.
std::optional<ReceiptRow> FindReceipt(data::Connection& conn, int64_t id);

// The receipts chosen by ids (all when empty) and by the operator's condition on om_receipts (none
// when empty), in date order (then by id), or newest first. Every id must name a receipt (UsageError
// otherwise). The condition runs as T-SQL on the connection; a condition the database rejects raises
// UsageError carrying its message.
std::vector<ReceiptRow> SelectReceipts(data::Connection& conn, const std::vector<int32_t>& ids,
                                       const std::string& where, bool newestFirst);

// The newest receipt date of om_receipts as ISO text, or "" when there is none.
std::string NewestReceiptDate(data::Connection& conn);

}  // namespace tarnwick::host

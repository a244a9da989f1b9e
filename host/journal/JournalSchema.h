// JournalSchema: the settlement journal's format, its tables and the names of their columns.
//
// The journal is the host's record of what it settled. Three tables, written together in the receipt's
// write unit (SettlementJournal.h, WritePlan), never updated or deleted afterwards:
//
//   settlement_headers    one row per settlement or release of a receipt, as a whole
//     id                  the key
//     receipt_id          om_receipts.id
//     mode                'settle' or 'reverse'
//     materials_mode, attach_mode, period, quantity_decimals   the options it ran with
//     operator            who (text; no key into operators)
//     created_at          when, UTC, YYYY-MM-DD HH:MM:SS
//     material_fee        the fee added to om_receipts.iMaterialFee (negative in a release)
//     fee_before          iMaterialFee before the write; Null where it was Null
//     row_count           its rows in settlements
//     tolerance           the consumption tolerance in percent it was judged with; Null (read as 0)
//                         in a header written before the column existed
//
//   settlements           one row per issue row the header settled or released
//     id, receipt_id      the key; the receipt, as in its header
//     AutoID              recordoutlist.AutoID
//     cinvcode            the row's material, for reports
//     quantity, amount    settled from the row; negated in a release
//     mode, created_at    as in its header
//     header_id           settlement_headers.id; Null in a journal written before headers
//     isquantity_before   the row's isquantity before the write; Null where it was Null
//
//   settlement_materials  one row per material item of the result, under its header (JudgedMaterials.h)
//     id, header_id, receipt_id   the key; its header and the header's receipt
//     itemindex           the item's index in the result
//     cinvcode, cfree1..cfree10   the material and its free items (Null where the item has none)
//     standard, settled, amount   the item's iquantity, isquantity and ismoney as judged
//
// Invariants:
//   - A header per applied settlement or release, even one that took no issue row; its row_count rows
//     in settlements and its items in settlement_materials carry its id.
//   - The receipt's latest header (highest id) says whether it holds a settlement. Rows that net to
//     something count as held too (a journal from before headers, or rows without one).
//   - Per receipt and AutoID, the sum of settlements.quantity is what the receipt still holds of the
//     row; a release writes exactly the negation of it, so the sum goes back to 0.
//   - Quantities, amounts and fees are stored rounded to kStoredDecimals (6) decimals, half away from 0.
//   - Ids fit 32 bits, as the component carries them.
//
// Keys and indexes: id is the primary key of each table (numbered by the database). Indexes
// settlements (receipt_id, AutoID) and (AutoID), settlement_headers (receipt_id, id),
// settlement_materials (header_id, itemindex). No foreign keys.
//
// Older files: CreateDatabaseSchema (host/DatabaseSchema.h) adds the tables a file lacks and the columns
// a table lacks (as Null-able columns, without their NOT NULL or DEFAULT). Until then a settlement refuses
// to run (RequireCurrentJournal), the variance report too (RequireJudgedMaterials); both name `tarnwick
// init DB`.
//
// Names: lower case, except AutoID, the suite's spelling of the issue row's key.
#pragma once

#include <vector>

#include "suite/Schema.h"

namespace tarnwick::host {

namespace journal {

inline constexpr const char* kHeaderTable = "settlement_headers";
inline constexpr const char* kRowTable = "settlements";
inline constexpr const char* kMaterialTable = "settlement_materials";

// The mode of a header and of its rows.
inline constexpr const char* kSettle = "settle";
inline constexpr const char* kReverse = "reverse";

// The columns of settlement_headers.
namespace header {
inline constexpr const char* kId = "id";
inline constexpr const char* kReceiptId = "receipt_id";
inline constexpr const char* kMode = "mode";
inline constexpr const char* kMaterialsMode = "materials_mode";
inline constexpr const char* kAttachMode = "attach_mode";
inline constexpr const char* kPeriod = "period";
inline constexpr const char* kQuantityDecimals = "quantity_decimals";
inline constexpr const char* kOperator = "operator";
inline constexpr const char* kCreatedAt = "created_at";
inline constexpr const char* kMaterialFee = "material_fee";
inline constexpr const char* kFeeBefore = "fee_before";
inline constexpr const char* kRowCount = "row_count";
inline constexpr const char* kTolerance = "tolerance";
}  // namespace header

// The columns of settlements.
namespace row {
inline constexpr const char* kId = "id";
inline constexpr const char* kReceiptId = "receipt_id";
inline constexpr const char* kAutoId = "AutoID";
inline constexpr const char* kCInvCode = "cinvcode";
inline constexpr const char* kQuantity = "quantity";
inline constexpr const char* kAmount = "amount";
inline constexpr const char* kMode = "mode";
inline constexpr const char* kCreatedAt = "created_at";
inline constexpr const char* kHeaderId = "header_id";
inline constexpr const char* kIsQuantityBefore = "isquantity_before";
}  // namespace row

// The columns of settlement_materials; the free items are frame::field::kFreeItemNames.
namespace material {
inline constexpr const char* kId = "id";
inline constexpr const char* kHeaderId = "header_id";
inline constexpr const char* kReceiptId = "receipt_id";
inline constexpr const char* kItemIndex = "itemindex";
inline constexpr const char* kCInvCode = "cinvcode";
inline constexpr const char* kStandard = "standard";
inline constexpr const char* kSettled = "settled";
inline constexpr const char* kAmount = "amount";
}  // namespace material

}  // namespace journal

// The journal's tables as above, declared as the suite declares its own (suite::SchemaTable), so that
// both engines get the same types and checks: settlement_headers, settlements, settlement_materials.
const std::vector<suite::SchemaTable>& JournalTables();
// The journal's indexes.
const std::vector<suite::SchemaIndex>& JournalIndexes();

}  // namespace tarnwick::host

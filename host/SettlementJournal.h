// SettlementJournal: what the host persists of a settlement, and what a receipt holds.
//
// Persisting a receipt's result (settle or reverse) is one transaction: each issue row used gets its
// imsquantity added to recordoutlist.isquantity (a release carries negative quantities, so the same
// statement gives back), the receipt's iMaterialFee gets the material fee added, and settlements gets
// one row per issue row, with the consumption tolerance the result was judged with. So the net of
// settlements per receipt and issue row is what the receipt holds.
#pragma once

#include <cstdint>
#include <map>

#include "host/ReceiptResult.h"
#include "platform/data/Connection.h"

namespace tarnwick::host {

struct HeldRow {
  double quantity = 0;
  double amount = 0;
};

// The issue rows of which the receipt holds a quantity other than 0, by AutoID, with the net held.
std::map<int32_t, HeldRow> HeldByReceipt(data::Connection& conn, int32_t receiptId);

// The consumption tolerance the receipt's settlements were applied with (the largest), 0 when none.
double SettledTolerance(data::Connection& conn, int32_t receiptId);

// Persists the result in one transaction, rolled back on any error (which passes to the caller).
// REQUIRES: no transaction is open on conn.
void ApplySettlement(data::Connection& conn, const ReceiptResult& result);

}  // namespace tarnwick::host

// ReceiptStore: what the workbench reads of the suite's tables and its journal, and the write of a
// finished settlement. Every statement binds its values as parameters.
// Thread-safety: none of its own; each call uses the connection it is given, on that connection's thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/Connection.h"
#include "workbench/SettlementView.h"

namespace tarnwick::workbench {

struct ReceiptListing {
  ReceiptHeader header;
  bool settled = false;  // the journal holds a settlement of it (its rows net to something)
};

// Every receipt of om_receipts in date order, then by id, with whether it holds a settlement.
std::vector<ReceiptListing> ListReceipts(data::Connection& conn);

// The receipt with that id, or nothing.
std::optional<ReceiptHeader> ReadReceipt(data::Connection& conn, int32_t id);

// The net quantity the receipt holds of each issue row, by AutoID (rows that net to 0 left out).
std::map<int32_t, double> HeldByReceipt(data::Connection& conn, int32_t receiptId);

// The period of the calendar that holds the newest receipt date, or 0.
int32_t PeriodOfNewestReceipt(data::Connection& conn);

// One issue row of a finished settlement.
struct SavedRow {
  int32_t autoId = 0;
  std::string cinvcode;
  double quantity = 0;  // negative in a reversal of a positive row
  double amount = 0;
};

struct SaveRequest {
  int32_t receiptId = 0;
  bool reverse = false;
  // What the receipt held when the settlement was opened; a reversal is refused when that has changed.
  std::map<int32_t, double> heldAtOpen;
  std::vector<SavedRow> rows;
  double materialFee = 0;
};

struct SaveOutcome {
  bool saved = false;
  // When not saved: what stood in the way (WbText), and the issue row it concerns (0 for the receipt).
  enum class Conflict { kNone, kAlreadySettled, kHoldingChanged, kRowOvershoots } conflict = Conflict::kNone;
  int32_t autoId = 0;
};

// Writes the settlement in one transaction: checks inside it that the receipt still holds what it held
// when the settlement was opened (nothing, for a settlement), moves each row's isquantity by a
// conditional update that refuses to pass iquantity in a settlement or 0 in a reversal, records the
// journal rows and adds the fee. Any refusal or error rolls everything back; nothing is half-written.
// Errors of the database pass to the caller (after the rollback).
// REQUIRES: no transaction is open on conn.
SaveOutcome SaveSettlement(data::Connection& conn, const SaveRequest& request);

}  // namespace tarnwick::workbench

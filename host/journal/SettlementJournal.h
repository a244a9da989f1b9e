// SettlementJournal: what the host persists of a settlement, and what a receipt holds.
//
// The journal's tables, what each row means and the invariants the writes keep: host/journal/JournalSchema.h.
// In short: a header per settlement or release of a receipt, beneath it a row per issue row (a release's
// negated), and the judged materials (JudgedMaterials.h). A receipt holds a settlement when its latest
// header is a settlement, or when its rows net to something (so a journal written before headers
// existed, or rows written without a header, still count).
//
// Stored values. Quantities and amounts are persisted rounded to kStoredDecimals decimals (half away
// from zero, the component's rounding), the journal's values and the columns they change alike: so no
// binary residue is stored, and releasing what was settled gives back exactly what was there. An issue
// row's isquantity and a receipt's iMaterialFee that were Null before the receipt's first settlement are
// Null again once a release brings them back to 0.
//
// Writing (the contract the command line and the workbench rely on). WriteSettlement writes one
// receipt's result inside the caller's write unit and re-checks there what it depends on, so that a
// result built earlier (or outside the unit, as in the workbench) is never written over a change made
// meanwhile by another session:
//   - a settlement: the receipt holds none; a release: the receipt holds one, and no row releases more
//     than the receipt holds of it;
//   - each issue row is updated with a conditional statement: only when its settled quantity is still
//     the one read in the unit, and the new one stays within the row (a settlement between 0 and the
//     issued quantity, a release not past 0). A statement that changes no row is a refusal.
// A refusal leaves the unit to be rolled back by the caller and says why, naming the receipt and row.
// PersistSettlement is the same in a write unit of its own.
//
// Errors: a database error passes to the caller (the unit is then to be rolled back); a busy database
// raises errc::kDatabaseBusy, a conflict errc::kTransactionConflict (Connection.h).
// Thread-safety: as the connection.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/HostTexts.h"
#include "host/ReceiptResult.h"
#include "platform/automation/Variant.h"
#include "platform/data/Connection.h"

namespace tarnwick::host {

inline constexpr int32_t kStoredDecimals = 6;

// value rounded as the journal stores it.
double StoredValue(double value);

struct HeldRow {
  double quantity = 0;
  double amount = 0;
  std::string cinvcode;
};

// The issue rows of which the receipt holds a quantity other than 0, by AutoID, with the net held.
std::map<int32_t, HeldRow> HeldByReceipt(data::Connection& conn, int32_t receiptId);

// The options a settlement ran with, as its header keeps them.
struct JournalOptions {
  int32_t materialsMode = 1;
  int32_t attachMode = 1;
  int32_t period = 1;
  int16_t quantityDecimals = 2;
};

struct SettlementHeader {
  int64_t id = 0;
  int32_t receiptId = 0;
  bool reverse = false;
  JournalOptions options;
  std::string operatorName;
  std::string createdAt;  // UTC, YYYY-MM-DD HH:MM:SS
  double materialFee = 0;
  int32_t rowCount = 0;
  double tolerance = 0;  // the consumption tolerance in percent the result was judged with
};

// The receipt's headers, oldest first.
std::vector<SettlementHeader> HeadersOf(data::Connection& conn, int32_t receiptId);
// The receipt's latest header, or none.
std::optional<SettlementHeader> LatestHeader(data::Connection& conn, int32_t receiptId);

// Whether the receipt holds a settlement (see the top of this file). held, when given, is what
// HeldByReceipt answers for the receipt in the same transaction, and is not read again.
bool HoldsSettlement(data::Connection& conn, int32_t receiptId,
                     const std::map<int32_t, HeldRow>* held = nullptr);

// Raises UsageError naming the database when its journal lacks the header table (a database made
// before it existed, to be brought up to date with `tarnwick init DB`).
void RequireCurrentJournal(data::Connection& conn);

// Why a write was refused. kChangedMeanwhile and kRowOutOfBounds are what a caller that built its
// result earlier sees when another session settled the same rows or receipt in between.
enum class RefusalKind {
  kAlreadySettled,    // a settlement of a receipt that holds one
  kNothingHeld,       // a release of a receipt that holds none
  kReleaseExceeds,    // a release of more of a row than the receipt holds of it
  kReceiptGone,       // the receipt no longer exists
  kIssueRowGone,      // an issue row of the result no longer exists
  kRowOutOfBounds,    // a row would be settled beyond its issued quantity, or released past 0
  kChangedMeanwhile,  // a row or the receipt changed between the read and the write
  kIdOutOfRange,      // the receipt's id is beyond the 32 bits the component carries ids in
  kFeeOutOfRange,     // the receipt's material fee with the settlement's would be no finite number
};

struct Refusal {
  RefusalKind kind;
  int32_t autoId = 0;  // the issue row, where one is concerned
  std::string text;    // for the operator, naming receipt and row
};

struct WriteRequest {
  const ReceiptResult* result = nullptr;  // admissible; its rows are those used (bselected 1)
  JournalOptions options;
  std::string operatorName;
  Lang lang = Lang::ZhCN;  // of the refusal's text
};

// What a write will do, as PlanSettlement read and checked it: the receipt's fee before and after, and
// per issue row the settled quantity read, the change and the quantity to write.
struct SettlementPlan {
  struct Row {
    const RowResult* row = nullptr;  // of the request's result
    automation::Variant before;      // isquantity as read
    double delta = 0;
    automation::Variant after;  // a release's 0 WritePlan writes as Null when the row started Null
  };
  automation::Variant feeBefore;
  automation::Variant feeAfter;
  std::vector<Row> rows;
};

// The reads and re-checks of WriteSettlement, writing nothing: the refusal, or none with plan filled.
// With locking (in a write unit) the reads lock what the write will change, in the writers' one order:
// the receipt's row, then its issue rows by AutoID. A snapshot road plans without locks.
std::optional<Refusal> PlanSettlement(data::Connection& conn, const WriteRequest& request,
                                      SettlementPlan& plan, bool locking = false);

// The writes of a plan that PlanSettlement made for the request, inside the caller's write unit, as
// WriteSettlement makes them (the conditional updates refuse as there). The plan may have been made in
// another transaction: the caller answers for everything it read being unchanged since (the receipt's
// row and journal, and its rows' quantities); only whether a released row started Null, which another
// receipt's first write of the row decides, is read again here.
// How a write leaves the caller's unit. kOpen: open, for the caller to commit or roll back. kCommit:
// committed when the write stands, by the write's own round trip where the engine can; a refused write
// writes nothing and may have ended the unit as well (the caller rolls back what is still open).
enum class WriteEnd { kOpen, kCommit };

// REQUIRES: a write transaction is open on conn; plan was made for request and refused nothing.
std::optional<Refusal> WritePlan(data::Connection& conn, const WriteRequest& request,
                                 const SettlementPlan& plan, WriteEnd end = WriteEnd::kOpen);

// Writes the result inside the caller's write unit; the refusal when a re-check fails, none when
// written. Every check that reads is made before the first write, so a refusal from them has written
// nothing; a conditional update that changes no row (only when another session changed the row between
// the read and the write, which a serializable unit rules out) leaves the unit to be rolled back.
// REQUIRES: a write transaction is open on conn.
std::optional<Refusal> WriteSettlement(data::Connection& conn, const WriteRequest& request,
                                       WriteEnd end = WriteEnd::kOpen);

// The re-checks of WriteSettlement alone, writing nothing: what a preview asks of a result.
std::optional<Refusal> CheckSettlement(data::Connection& conn, const WriteRequest& request);

// WriteSettlement in a write unit of its own, committed when written and rolled back otherwise.
// REQUIRES: no transaction is open on conn.
std::optional<Refusal> PersistSettlement(data::Connection& conn, const WriteRequest& request);

// The current UTC time as the journal writes it.
std::string UtcNow();

}  // namespace tarnwick::host

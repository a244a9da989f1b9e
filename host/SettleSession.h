// SettleSession: the host's side of the settlement road, as the ERP host drives it. One session holds
// the component's settlement object, initialised once with the host's system information, login and
// connection; each receipt then goes through the four calls:
//
//   GetStandardMaterialsForSettle -> GetOMOutListForSettle -> SpreadUsedMaterialsForOMIn -> AllowSettle
//
// and the session reads back what they left: the material items, the issue rows ticked (bselected 1),
// the receipt's material fee and the entries of the error list. It persists nothing
// (SettlementJournal.h writes; SettlementRun.h runs a receipt as one unit of work).
//
// The host's own rules, added as entries of kind "error" (so the receipt is not admissible):
// - a receipt that holds a settlement (SettlementJournal.h) is not settled again;
// - a reversal works on the issue rows that the journal holds for the receipt: the list is narrowed to
//   them, and before the spreading each row's need (ineedmsquantity, iabsneedmsquantity, ineedmsprice)
//   is narrowed to what the receipt holds of it, so that the release is exactly what was settled,
//   whatever other receipts took of the same rows. A receipt that holds nothing has nothing to reverse;
//   a row it holds that the list does not offer (deleted, or outside the period) is named; no row may
//   release more than the receipt holds of it;
// - a call that fails without saying why in the error list gets an entry naming it.
//
// The working road (for a host that lets an operator change the allocation, as the workbench does):
// OpenRoad runs the four calls and keeps the settlement object's working state in a ReceiptRoad: the
// receipt row set, the value object of material items, the list and the error list. The caller may then
// call the component on them (CheckOMOut, SpreadUsedMaterialsForOMIn) for as long as it likes, and
// Reassess runs AllowSettle again and reads the result back. Nothing is written; SettlementJournal's
// WriteSettlement re-checks inside its write unit what the road was built on.
// Thread-safety: apartment-bound, as the connection; one road at a time per session.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/NumberFormat.h"
#include "frame/contracts/IErrorList.h"
#include "frame/contracts/IVoucherVO.h"
#include "host/HostTexts.h"
#include "host/ReceiptResult.h"
#include "host/Receipts.h"
#include "host/journal/SettlementJournal.h"
#include "platform/data/Connection.h"
#include "platform/data/Recordset.h"

namespace tarnwick::settle {
class clsSettleStrategy;
}
namespace tarnwick::suite {
class ErrorList;
class SystemInfo;
}  // namespace tarnwick::suite

namespace tarnwick::host {

class InputChecks;

struct SettleSettings {
  int32_t materialsMode = 1;  // iSettleMaterialMode, a frame::MaterialMode number (frame/StrategyModes.h)
  int32_t attachMode = 1;     // iSettleAttachMode, a frame::AttachMode number
  int32_t period = 0;         // CurrentPeriod; 0: the period that holds the newest receipt date
  int16_t quantityDecimals = 2;
  int32_t maxRows = 0;  // MaxOMOutRows; 0: no limit
  Lang lang = Lang::ZhCN;
  // The consumption tolerance in percent (ConsumptionTolerance.h); 0: the component's strict answer.
  double tolerance = 0;
};

// An open issue row of the list, as `show` lists it.
struct OpenIssueRow {
  int32_t autoId = 0;
  std::string ddate, cinvcode, freeItems, cbustype;
  double iquantity = 0, isquantity = 0, ineedmsquantity = 0, iunitcost = 0;
};

struct ReceiptView {
  bool standardOk = false, listOk = false;
  std::vector<MaterialResult> materials;
  std::vector<OpenIssueRow> openRows;
  std::vector<EntryResult> entries;
  std::vector<SettlementHeader> journal;  // oldest first
  std::map<int32_t, HeldRow> held;        // what the receipt holds now
};

// A receipt's working road: what the settlement object works on, and what the host learnt so far.
struct ReceiptRoad {
  ReceiptRow receipt;
  bool reverse = false;
  int32_t mstype = 1;          // 1 settle, 2 reverse, as the component takes it
  data::RecordsetRef omInRS;   // the receipt row set (one row, positioned)
  data::RecordsetRef omOutRS;  // the issued-material list; open when listOpen
  frame::VoucherVORef vo;      // the material items
  std::shared_ptr<suite::ErrorList> errs;
  size_t errsTaken = 0;  // entries of errs already moved into result.entries
  bool listOpen = false;
  std::map<int32_t, HeldRow> held;  // what the receipt holds by the journal, as the road read it
  ReceiptResult result;
};

class SettleSession {
 public:
  // Registers the component's classes, builds the system information (periods from the table) and
  // initialises the settlement object. Raises UsageError when no period holds the newest receipt date
  // and no period was given, or the period given is not in the calendar.
  SettleSession(data::ConnectionRef conn, const SettleSettings& settings);
  ~SettleSession();

  // The road of one receipt; reverse releases what the receipt holds. issueWhere is the operator's
  // condition on recordoutlist ("" for none), handed to the list in parentheses.
  ReceiptResult Run(const ReceiptRow& receipt, bool reverse, const std::string& issueWhere);

  // The same road, kept open for further calls of the component on its state.
  ReceiptRoad OpenRoad(const ReceiptRow& receipt, bool reverse, const std::string& issueWhere);
  // Runs AllowSettle again on the road as it stands and reads the result back (entries of the earlier
  // judgement are replaced).
  const ReceiptResult& Reassess(ReceiptRoad& road);
  // The settlement object, for calls on a road's state.
  const std::shared_ptr<settle::clsSettleStrategy>& Strategy() const { return strategy_; }
  // The options as the journal records them.
  JournalOptions Options() const;

  // The receipt's standard materials and its open issue list (settlement mode), without spreading.
  ReceiptView Show(const ReceiptRow& receipt, const std::string& issueWhere);

  // Has the check of each receipt's inputs keep and answer the reads receipts share (ReceiptInputs.h);
  // nullptr (the default): every check reads. REQUIRES: checks outlives the session's use of it and is
  // this session's connection's alone.
  void UseInputChecks(InputChecks* checks) { inputChecks_ = checks; }

  int32_t CurrentPeriod() const { return period_; }
  Lang Language() const { return settings_.lang; }
  const frame::NumberFormat& QuantityFormat() const { return quantity_; }

 private:
  // Gives the entries their keys and arguments and applies the consumption tolerance (for a release, at
  // least the one the receipt was settled with).
  void Judge(ReceiptRoad& road);
  data::ConnectionRef conn_;
  SettleSettings settings_;
  int32_t period_ = 0;
  frame::NumberFormat quantity_;
  std::shared_ptr<suite::SystemInfo> info_;
  std::shared_ptr<settle::clsSettleStrategy> strategy_;
  InputChecks* inputChecks_ = nullptr;
};

}  // namespace tarnwick::host

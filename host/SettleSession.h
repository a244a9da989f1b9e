// SettleSession: the host's side of the settlement road, as the ERP host drives it. One session holds
// the component's settlement object, initialised once with the host's system information, login and
// connection; each receipt then goes through the four calls:
//
//   GetStandardMaterialsForSettle -> GetOMOutListForSettle -> SpreadUsedMaterialsForOMIn -> AllowSettle
//
// and the session reads back what they left: the material items, the issue rows ticked (bselected 1),
// the receipt's material fee and the entries of the error list. It persists nothing.
//
// The host's own rules, added as entries of kind "error" (so the receipt is not admissible):
// - a receipt that still holds a settlement (its journal nets to something) is not settled again;
// - a reversal works on the issue rows that the journal holds for the receipt (the list is narrowed to
//   them); a receipt that holds none has nothing to reverse, and no row may release more than the
//   receipt holds of it;
// - a call that fails without saying why in the error list gets an entry naming it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/NumberFormat.h"
#include "host/HostTexts.h"
#include "host/ReceiptResult.h"
#include "host/Receipts.h"
#include "platform/data/Connection.h"

namespace tarnwick::settle {
class clsSettleStrategy;
}
namespace tarnwick::suite {
class SystemInfo;
}

namespace tarnwick::host {

struct SettleSettings {
  int32_t materialsMode = 1;  // iSettleMaterialMode: 1 by order, 2 by BOM, 3 manual
  int32_t attachMode = 1;     // iSettleAttachMode: 1 by order, 2 by inventory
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
};

class SettleSession {
 public:
  // Registers the component's classes, builds the system information (periods from the table) and
  // initialises the settlement object. Raises UsageError when no period holds the newest receipt date
  // and no period was given, or the period given is not in the calendar.
  SettleSession(data::ConnectionRef conn, const SettleSettings& settings);
  ~SettleSession();

  // The road of one receipt; reverse releases what the receipt holds. issueWhere is the operator's
  // condition on recordoutlist ("" for none), handed to the list.
  ReceiptResult Run(const ReceiptRow& receipt, bool reverse, const std::string& issueWhere);

  // The receipt's standard materials and its open issue list (settlement mode), without spreading.
  ReceiptView Show(const ReceiptRow& receipt, const std::string& issueWhere);

  int32_t CurrentPeriod() const { return period_; }
  Lang Language() const { return settings_.lang; }
  const frame::NumberFormat& QuantityFormat() const { return quantity_; }

 private:
  data::ConnectionRef conn_;
  SettleSettings settings_;
  int32_t period_ = 0;
  frame::NumberFormat quantity_;
  std::shared_ptr<suite::SystemInfo> info_;
  std::shared_ptr<settle::clsSettleStrategy> strategy_;
};

}  // namespace tarnwick::host

// WorkingSettlement: one receipt opened on the workbench, on a connection of its own. While an operator
// works on it, it holds the host's settlement session and the receipt's working road (the receipt row
// set, the standard materials' value object, the issued-material list).
// - Opening runs the road as `settle` does, the greedy spreading included, and writes nothing.
// - Ticks, unticks and edits go through CheckOMOut with the key of the changed column.
// - Spread, Check and Save go through the spreading, AllowSettle and the receipt's write unit of the
//   host, which re-checks inside it what the road was built on.
// Thread-safety: apartment-bound, as the component's objects: one thread makes and uses it.
// A workbench session runs it in its own Apartment.
// Errors: ApiError 404 for an unknown receipt or an AutoID not in the list (Row, Tick, Edit), 400 for a
// period the calendar lacks. The component's refusals are results (ok false with its entries), never
// exceptions. Errors of the database pass on.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/NumberFormat.h"
#include "frame/contracts/IErrorList.h"
#include "frame/contracts/IVoucherVO.h"
#include "host/SettleSession.h"
#include "platform/data/Connection.h"
#include "platform/data/Recordset.h"
#include "workbench/SettlementView.h"

namespace tarnwick::workbench {

// The options of a settlement, as `tarnwick settle` takes them.
struct SessionSettings {
  int32_t materialsMode = 1;  // 1 order, 2 bom, 3 manual
  int32_t attachMode = 1;     // 1 order, 2 inventory
  int32_t period = 0;         // 0: the period that holds the newest receipt date
  int16_t quantityDecimals = 2;
  double tolerance = 0;  // the consumption tolerance in percent, as settle --tolerance takes it
  bool reverse = false;
  std::string language = "zh-CN";          // of the workbench's and the host's own entries
  std::string operatorName = "workbench";  // as the journal records who saved
};

class WorkingSettlement {
 public:
  struct Change {
    bool ok = false;
    RowView row;
    std::optional<ItemView> item;  // the item the row is (or, after an untick, was) linked to
    double fee = 0;
    std::vector<EntryView> entries;
  };
  struct Outcome {
    bool ok = false;
    std::vector<EntryView> entries;
  };
  struct Check {
    bool admissible = false;
    std::vector<EntryView> entries;
  };
  struct Saved {
    enum class Status { kSaved, kNotAdmissible, kConflict } status = Status::kSaved;
    std::vector<EntryView> entries;  // why it was not admissible, or the conflict
    int32_t rows = 0;
    double fee = 0;
  };

  WorkingSettlement(data::ConnectionRef conn, int32_t receiptId, const SessionSettings& settings);
  ~WorkingSettlement();
  WorkingSettlement(const WorkingSettlement&) = delete;
  WorkingSettlement& operator=(const WorkingSettlement&) = delete;

  const ReceiptHeader& Receipt() const { return receipt_; }
  const SessionSettings& Settings() const { return settings_; }
  int32_t Period() const { return period_; }
  bool ListOpen() const { return listOpen_; }
  // The journal held a settlement of the receipt when it was opened.
  bool HeldSettlement() const { return heldSettlement_; }
  // The entries the opening left (a receipt already settled, a list that could not be built, ...).
  const std::vector<EntryView>& OpenEntries() const { return openEntries_; }

  std::vector<ItemView> Items() const;
  std::vector<RowView> Rows();
  RowView Row(int32_t autoId);
  double Fee() const;

  // Ticks or unticks the row (nothing is done when it already is so) and calls CheckOMOut.
  Change Tick(int32_t autoId, bool selected);
  // Sets the row's settled quantity and calls CheckOMOut; a row that is not ticked is refused.
  Change Edit(int32_t autoId, double quantity);
  // The greedy spreading over the whole list.
  Outcome Spread();
  // Unticks every ticked row.
  Outcome Clear();
  // AllowSettle and the workbench's own checks.
  Check CheckSettlement();
  // Saves through the receipt's write unit when admissible.
  Saved Save();

  // Set by a save that went through: the settlement is in the database and this one is done.
  bool Done() const { return done_; }

 private:
  void Position(int32_t autoId);
  RowView CurrentRow(size_t index) const;
  std::optional<ItemView> ItemAt(int32_t index) const;
  Change Finish(size_t index, int32_t itemBefore, bool ok, const std::vector<EntryView>& entries);
  std::vector<EntryView> TakeEntries(const frame::ErrorListRef& errs) const;
  void Host(std::vector<EntryView>& entries, std::string text) const;
  // The item each entry of AllowSettle names, by running it once more on a value object that tells
  // which item it was at when it recorded each entry.
  std::vector<EntryView> TagEntries(const std::vector<host::EntryResult>& entries);

  data::ConnectionRef conn_;
  SessionSettings settings_;
  ReceiptHeader receipt_;
  std::unique_ptr<host::SettleSession> session_;
  host::ReceiptRoad road_;
  int32_t period_ = 0;
  bool heldSettlement_ = false;
  bool listOpen_ = false;
  bool done_ = false;
  // Aliases of the road's objects, as the component takes them.
  data::RecordsetRef omInRS_;
  data::RecordsetRef omOutRS_;
  frame::VoucherVORef vo_;
  int32_t mstype_ = 1;
  std::vector<EntryView> openEntries_;

  // The list's rows as read at opening (what does not change), their position by AutoID, and the
  // ordinals of the working columns.
  std::vector<RowView> static_;
  std::map<int32_t, size_t> byAutoId_;
  int32_t colAutoId_ = -1, colSelected_ = -1, colQuantity_ = -1, colPrice_ = -1, colItem_ = -1, colNeed_ = -1;
};

}  // namespace tarnwick::workbench

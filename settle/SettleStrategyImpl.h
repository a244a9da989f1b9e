// SettleStrategyImpl: the part of a settlement object that a host does not see: the memos of its two
// roundings and the row steps of CheckOMOut, which the spreading calls row after row with the list's
// columns resolved once. Internal (not installed): clsSettleStrategy holds it by pointer, so that the
// public class's layout does not depend on these types, and its symbols stay in the library.
//
// Ownership: made by the object's constructor and owned by it; the object is neither copied nor moved,
// so the reference back to it stays valid. Thread-safety: that of the object.
#pragma once

#include <string_view>

#include "frame/Direction.h"
#include "settle/ListColumns.h"
#include "settle/RoundingMemo.h"
#include "settle/clsSettleStrategy.h"

namespace tarnwick::settle {

class SettleStrategyImpl {
 public:
  explicit SettleStrategyImpl(clsSettleStrategy& owner) : owner_(owner) {}
  SettleStrategyImpl(const SettleStrategyImpl&) = delete;
  SettleStrategyImpl& operator=(const SettleStrategyImpl&) = delete;

  // CheckOMOut with the key already in small letters; `columns`, when given, are the list's working
  // columns resolved by the caller (spreading, which ticks row after row of the same list). It chooses
  // between the three steps below, commits the list and the fee, and holds the one error path.
  bool CheckRow(VoucherVORef& UnitMaterialsVO, RecordsetRef& omInRS, RecordsetRef& omOutRS,
                frame::Direction direction, ErrorListRef& errs, std::string_view key,
                const ListColumns* columns);

  // round-q and round-a with the owner's two formats, through their memos.
  double RoundQuantity(double x) { return quantityRounding_.Round(owner_.quantityFormat_, x); }
  double RoundAmount(double x) { return amountRounding_.Round(owner_.amountFormat_, x); }
  // The owner's formats changed: the memos forget what they rounded.
  void ClearRoundings() {
    quantityRounding_.Clear();
    amountRounding_.Clear();
  }

 private:
  struct SavedTotals;  // an item's totals before the call, put back on CheckOMOut's error path

  // The current row was ticked: it receives what item still needs, or its whole open quantity.
  void TickRow(data::Recordset& rs, const ListColumns& col, frame::Direction direction,
               const frame::MaterialItemRef& item, SavedTotals& saved);
  // The current row was unticked: item gives back what the row had, and the row holds nothing.
  void UntickRow(data::Recordset& rs, const ListColumns& col, const frame::MaterialItemRef& item,
                 SavedTotals& saved);
  // The current row's settled quantity was edited: rounded, checked for the direction (a failed check
  // raises through errs), priced, and the row's item moved by the change.
  void EditRow(VoucherVORef& UnitMaterialsVO, RecordsetRef& omOutRS, const ListColumns& col,
               frame::Direction direction, frame::ErrorList& errs, SavedTotals& saved);

  clsSettleStrategy& owner_;
  RoundingMemo quantityRounding_;
  RoundingMemo amountRounding_;
};

}  // namespace tarnwick::settle

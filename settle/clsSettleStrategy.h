// clsSettleStrategy: the public settlement object. A host creates one, calls InitStrategy once with its
// system information, login and connection, and then, receipt by receipt, asks for the standard
// materials, the issued-material list, the spreading, row-by-row allocation (CheckOMOut) and whether the
// settlement may be saved (AllowSettle). It saves nothing.
//
// Parameters marked & are in/out (passed by reference), as on the dispatch interface.
// Errors: GetStandardMaterialsForSettle, GetOMOutListForSettle, InitStrategy and BatchMaterialSettle
// catch nothing: an error ends the call. CheckOMOut and AllowSettle catch their errors, record them in
// errs and return false. SpreadUsedMaterialsForOMIn catches its errors and returns false without
// recording them; what errs receives during a spreading is what its ticks (CheckOMOut) record.
// Thread-safety: apartment-bound: create and use on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frame/Direction.h"
#include "frame/NumberFormat.h"
#include "frame/clsStrategyManager.h"
#include "frame/contracts/IAttachMode.h"
#include "frame/contracts/IErrorList.h"
#include "frame/contracts/ILoginContext.h"
#include "frame/contracts/ISettleMaterials.h"
#include "frame/contracts/ISystemInfo.h"
#include "frame/contracts/IVoucherVO.h"
#include "platform/data/Connection.h"
#include "platform/data/Recordset.h"
#include "settle/ListColumns.h"
#include "settle/RoundingMemo.h"

namespace tarnwick::settle {

using data::ConnectionRef;
using data::RecordsetRef;
using frame::ErrorListRef;
using frame::LoginContextRef;
using frame::VoucherVORef;

class clsSettleStrategy : public virtual automation::Object {
 public:
  clsSettleStrategy();
  ~clsSettleStrategy() override;
  std::string ClassName() const override { return "clsSettleStrategy"; }

  bool AllowSettle(ConnectionRef& conn, VoucherVORef& UnitMaterialsVO, RecordsetRef& omInRS,
                   RecordsetRef& omOutRS, int32_t mstype, ErrorListRef& errs);
  int32_t BatchMaterialSettle(ConnectionRef& conn, std::string sOMInWhere, int32_t& OMInCount, int32_t mstype,
                              ErrorListRef& errs);
  bool CheckOMOut(VoucherVORef& UnitMaterialsVO, RecordsetRef& omInRS, RecordsetRef& omOutRS, int32_t mstype,
                  ErrorListRef& errs, std::string sKey);
  bool GetOMOutListForSettle(ConnectionRef& conn, RecordsetRef& omInRS, RecordsetRef& omOutRS, int32_t mstype,
                             std::string sWhere = "");
  bool GetStandardMaterialsForSettle(ConnectionRef& conn, RecordsetRef& omInRS, VoucherVORef& materialsVO);
  bool InitStrategy(automation::ObjectRef& info, LoginContextRef& login, ConnectionRef& conn);
  bool SpreadUsedMaterialsForOMIn(VoucherVORef& UnitMaterialsVO, RecordsetRef& omInRS, RecordsetRef& omOutRS,
                                  int32_t mstype, ErrorListRef& errs);

  // The two formats built by InitStrategy (empty before).
  const frame::NumberFormat& QuantityFormat() const { return quantityFormat_; }
  const frame::NumberFormat& AmountFormat() const { return amountFormat_; }

 private:
  struct SavedTotals;  // an item's totals before the call, put back on CheckOMOut's error path

  // CheckOMOut with the key already in small letters; `columns`, when given, are the list's working
  // columns resolved by the caller (spreading, which ticks row after row of the same list). It chooses
  // between the three steps below, commits the list and the fee, and holds the one error path.
  bool CheckRow(VoucherVORef& UnitMaterialsVO, RecordsetRef& omInRS, RecordsetRef& omOutRS,
                frame::Direction direction, ErrorListRef& errs, std::string_view key,
                const ListColumns* columns);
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
  // round-q and round-a with the two formats, through their memos.
  double RoundQuantity(double x) { return quantityRounding_.Round(quantityFormat_, x); }
  double RoundAmount(double x) { return amountRounding_.Round(amountFormat_, x); }
  template <typename StrategyRef>
  using StrategyGetter = StrategyRef (frame::clsStrategyManager::*)(automation::ObjectRef&, LoginContextRef&,
                                                                    ConnectionRef&);
  // The strategy that the manager's getter answers for this object's info, login and connection, or
  // nullptr when the mode has none; raises errc::kNotInitialised before InitStrategy.
  template <typename StrategyRef>
  StrategyRef CurrentStrategy(StrategyGetter<StrategyRef> getter);
  // The two strategies, raising errc::kNoStrategy (naming the mode number) when the mode has none.
  frame::ISettleMaterialsRef RequireSettleMaterials();
  frame::IAttachModeRef RequireAttachMode();

  LoginContextRef login_;
  frame::SystemInfoRef info_;
  ConnectionRef conn_;
  std::shared_ptr<frame::clsStrategyManager> manager_;
  frame::NumberFormat quantityFormat_;
  frame::NumberFormat amountFormat_;
  // The roundings of CheckOMOut and SpreadUsedMaterialsForOMIn with the two formats.
  RoundingMemo quantityRounding_;
  RoundingMemo amountRounding_;
};

using clsSettleStrategyRef = std::shared_ptr<clsSettleStrategy>;

}  // namespace tarnwick::settle

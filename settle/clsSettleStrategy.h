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

namespace tarnwick::settle {

using data::ConnectionRef;
using data::RecordsetRef;
using frame::ErrorListRef;
using frame::LoginContextRef;
using frame::VoucherVORef;

class SettleStrategyImpl;

class clsSettleStrategy : public virtual automation::Object {
 public:
  clsSettleStrategy();
  ~clsSettleStrategy() override;
  clsSettleStrategy(const clsSettleStrategy&) = delete;
  clsSettleStrategy& operator=(const clsSettleStrategy&) = delete;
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
  // The rounding memos and the row steps of CheckOMOut (not installed).
  friend class SettleStrategyImpl;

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
  std::unique_ptr<SettleStrategyImpl> impl_;  // never null
};

using clsSettleStrategyRef = std::shared_ptr<clsSettleStrategy>;

}  // namespace tarnwick::settle

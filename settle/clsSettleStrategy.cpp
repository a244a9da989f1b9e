#include "settle/clsSettleStrategy.h"

#include "frame/StrategyModes.h"
#include "frame/contracts/FieldNames.h"
#include "settle/Registration.h"
#include "settle/SettleStrategyImpl.h"

namespace tarnwick::settle {
namespace {

constexpr const char* kSource = "clsSettleStrategy";

std::string ModeText(const frame::SystemInfoRef& info, std::string_view name) {
  try {
    const automation::Variant mode = info ? info->GetProperty(name) : automation::Variant();
    if (mode.IsNull()) return "Null";
    if (mode.IsEmpty()) return "Empty";
    return mode.ToString();
  } catch (const std::exception&) {
    return "(unreadable)";
  }
}

}  // namespace

clsSettleStrategy::clsSettleStrategy() : impl_(std::make_unique<SettleStrategyImpl>(*this)) {
  RegisterComponentClasses();
}
clsSettleStrategy::~clsSettleStrategy() = default;

bool clsSettleStrategy::InitStrategy(automation::ObjectRef& info, LoginContextRef& login,
                                     ConnectionRef& conn) {
  login_ = login;
  conn_ = conn;
  if (info) {
    info_ = automation::RequireInterface<frame::SystemInfo>(info, kSource);
  } else {
    info_.reset();
    automation::Raise(automation::errc::kObjectNotSet, kSource,
                      "InitStrategy: the system information is not set");
  }
  // Both formats are built before either is stored, so a bad decimal count keeps the previous ones.
  frame::NumberFormat quantity = frame::NumberFormat::WithDecimals(info_->QuantityDecimals());
  frame::NumberFormat amount = frame::NumberFormat::WithDecimals(2);
  quantityFormat_ = std::move(quantity);
  amountFormat_ = std::move(amount);
  impl_->ClearRoundings();
  return true;
}

// Which class answers is the manager's choice: the mode number of the system information picks a row of
// the tables in frame/StrategyModes.h (iSettleMaterialMode 1 clsMOMaterials, 2 clsBOMMaterials,
// 3 clsManualMaterials; iSettleAttachMode 1 clsMOAttachMode, 2 clsInvAttachMode), created through the
// class registry under that row's program identifier, so a host's own registration answers instead.
template <typename StrategyRef>
StrategyRef clsSettleStrategy::CurrentStrategy(StrategyGetter<StrategyRef> getter) {
  if (!login_) {
    automation::Raise(automation::errc::kNotInitialised, kSource,
                      "clsSettleStrategy is not initialised: call InitStrategy first");
  }
  if (!manager_) manager_ = std::make_shared<frame::clsStrategyManager>();
  automation::ObjectRef info = info_;
  StrategyRef strategy = ((*manager_).*getter)(info, login_, conn_);
  // The manager replaces info only when it creates a strategy; the same object needs no new query.
  if (info.get() != static_cast<automation::Object*>(info_.get())) {
    if (auto s = automation::QueryInterface<frame::SystemInfo>(info)) info_ = s;
  }
  return strategy;
}

frame::ISettleMaterialsRef clsSettleStrategy::RequireSettleMaterials() {
  frame::ISettleMaterialsRef strategy = CurrentStrategy(&frame::clsStrategyManager::GetSettleMaterials);
  if (!strategy) {
    automation::Raise(automation::errc::kNoStrategy, kSource,
                      "no standard-material strategy for iSettleMaterialMode = " +
                          ModeText(info_, frame::property::kSettleMaterialMode) + " (" +
                          frame::ModeListText(frame::kMaterialModeClasses) + ")");
  }
  return strategy;
}

frame::IAttachModeRef clsSettleStrategy::RequireAttachMode() {
  frame::IAttachModeRef strategy = CurrentStrategy(&frame::clsStrategyManager::GetAttachMode);
  if (!strategy) {
    automation::Raise(
        automation::errc::kNoStrategy, kSource,
        "no attach mode for iSettleAttachMode = " + ModeText(info_, frame::property::kSettleAttachMode) +
            " (" + frame::ModeListText(frame::kAttachModeClasses) + ")");
  }
  return strategy;
}

bool clsSettleStrategy::GetStandardMaterialsForSettle(ConnectionRef& conn, RecordsetRef& omInRS,
                                                      VoucherVORef& materialsVO) {
  return RequireSettleMaterials()->GetStandardMaterials(conn, omInRS, materialsVO);
}

bool clsSettleStrategy::GetOMOutListForSettle(ConnectionRef& conn, RecordsetRef& omInRS,
                                              RecordsetRef& omOutRS, int32_t mstype, std::string sWhere) {
  return RequireAttachMode()->GetOMOutList(conn, omInRS, omOutRS, mstype, std::move(sWhere));
}

int32_t clsSettleStrategy::BatchMaterialSettle(ConnectionRef&, std::string, int32_t&, int32_t,
                                               ErrorListRef&) {
  return 0;
}

}  // namespace tarnwick::settle

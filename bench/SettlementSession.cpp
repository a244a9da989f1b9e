/*
 * Drives one receipt through the settlement strategy with fixed settings, so that the benchmarks
 * time the same steps on each database. The constructor opens the connection, configures the
 * strategy and reads the receipt; the other methods pass the same receipt, list, value object and
 * error list on from call to call. FetchList comes before Tick, Untick and StandOn, which work on
 * the list's current row.
 */
#include "bench/SettlementSession.h"

#include "bench/BenchData.h"
#include "frame/modPublic.h"
#include "platform/automation/Error.h"
#include "platform/data/DisconnectedRecordset.h"
#include "platform/data/OpenConnection.h"
#include "suite/LoginContext.h"
#include "suite/Schema.h"
#include "suite/SystemInfo.h"

namespace tarnwick::bench {

using automation::Variant;

SettlementSession::SettlementSession(const std::filesystem::path& database, int32_t mstype)
    : database_(database), mstype_(mstype) {
  conn_ = data::OpenConnection(database.string(), suite::SchemaNames());
  auto info = std::make_shared<suite::SystemInfo>();
  info->SetSettleMaterialMode(int32_t{2});
  info->SetSettleAttachMode(int32_t{2});
  info->SetQuantityDecimals(2);
  info->SetCurrentPeriod(12);
  info->LoadPeriods(*conn_);
  automation::ObjectRef infoRef = info;
  frame::LoginContextRef login = std::make_shared<suite::LoginContext>("bench");
  strategy_ = std::make_shared<settle::clsSettleStrategy>();
  strategy_->InitStrategy(infoRef, login, conn_);

  receipt_ = data::NewRecordset();
  receipt_->Open("select * from om_receipts where id = " + std::to_string(kReceiptId), *conn_,
                 data::CursorType::Static, data::LockType::BatchOptimistic);
  receipt_->Detach();
  if (receipt_->IsEOF())
    automation::Raise(automation::errc::kNoCurrentRecord, "SettlementSession", "no receipt");
  list_ = data::NewRecordset();
  vo_ = std::make_shared<suite::VoucherVO>();
  // Both handles name one object: the strategy is given the reference, while Materials() returns
  // the concrete type.
  voRef_ = vo_;
  errs_ = std::make_shared<suite::ErrorList>();
  errsRef_ = errs_;
}

bool SettlementSession::FetchList() {
  const bool ok = strategy_->GetOMOutListForSettle(conn_, receipt_, list_, mstype_);
  // Looked up after each fetch, because Tick and Untick write through this ordinal; it is -1 when
  // the fetch left the list closed.
  bselected_ = list_->State() == data::ObjectState::Open ? list_->FindField("bselected") : -1;
  return ok;
}

bool SettlementSession::LoadStandard() {
  return strategy_->GetStandardMaterialsForSettle(conn_, receipt_, voRef_);
}

bool SettlementSession::Spread() {
  return strategy_->SpreadUsedMaterialsForOMIn(voRef_, receipt_, list_, mstype_, errsRef_);
}

void SettlementSession::StandOn(int32_t position) {
  list_->SetFilter("");
  list_->MoveFirst();
  // Position 0 stays on the first row and 3 ends on the fourth; the walk is linear, so it belongs
  // outside a timed section.
  for (int32_t i = 0; i < position; ++i) list_->MoveNext();
}

bool SettlementSession::Check() {
  return strategy_->CheckOMOut(voRef_, receipt_, list_, mstype_, errsRef_, "bselected");
}

bool SettlementSession::Tick() {
  list_->SetValue(bselected_, Variant(int32_t{1}));
  return Check();
}

bool SettlementSession::Untick() {
  list_->SetValue(bselected_, Variant(int32_t{0}));
  return Check();
}

bool SettlementSession::Allow() {
  errs_->Clear();
  return strategy_->AllowSettle(conn_, voRef_, receipt_, list_, mstype_, errsRef_);
}

double SettlementSession::MaterialFee() const {
  return frame::NullToDbl(receipt_->Value("iMaterialFee"));
}

size_t SettlementSession::ListBytes() const {
  // A list of another recordset type makes the cast null, and the size is then reported as 0.
  const auto* list = dynamic_cast<const data::DisconnectedRecordset*>(list_.get());
  return list ? list->ApproximateBytes() : 0;
}

}  // namespace tarnwick::bench

// SettlementSession: the road of the benchmark's receipt through the public settlement object, as a host
// drives it: by BOM standard materials (iSettleMaterialMode 2), by-inventory attach (iSettleAttachMode
// 2), two quantity decimals, period 12, on a connection of its own to a generated database: a file, or a
// PostgreSQL schema named by a URI.
// Thread-safety: one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/data/Connection.h"
#include "platform/data/Recordset.h"
#include "settle/clsSettleStrategy.h"
#include "suite/ErrorList.h"
#include "suite/VoucherVO.h"

namespace tarnwick::bench {

class SettlementSession {
 public:
  // Opens the database and the receipt kReceiptId, initialises the settlement object. mstype: 1 settles,
  // 2 reverses.
  explicit SettlementSession(const std::filesystem::path& database, int32_t mstype = 1);

  // GetOMOutListForSettle for the receipt; the list is read anew, replacing the previous one.
  bool FetchList();
  // GetStandardMaterialsForSettle into the session's value object.
  bool LoadStandard();
  // SpreadUsedMaterialsForOMIn over the current list (which it resets itself).
  bool Spread();
  // Clears the filter and stands on the row at position (0-based, in list order).
  void StandOn(int32_t position);
  // The host ticks (or unticks) the current row and calls CheckOMOut with "bselected".
  bool Tick();
  bool Untick();
  // Clears the error list, then AllowSettle.
  bool Allow();

  data::Recordset& List() { return *list_; }
  suite::VoucherVO& Materials() { return *vo_; }
  const suite::ErrorList& Errors() const { return *errs_; }
  double MaterialFee() const;
  const std::filesystem::path& Database() const { return database_; }
  // ApproximateBytes of the list (the disconnected recordset).
  size_t ListBytes() const;

 private:
  bool Check();

  std::filesystem::path database_;
  int32_t mstype_;
  data::ConnectionRef conn_;
  settle::clsSettleStrategyRef strategy_;
  data::RecordsetRef receipt_;
  data::RecordsetRef list_;
  std::shared_ptr<suite::VoucherVO> vo_;
  frame::VoucherVORef voRef_;
  std::shared_ptr<suite::ErrorList> errs_;
  frame::ErrorListRef errsRef_;
  int32_t bselected_ = -1;
};

}  // namespace tarnwick::bench

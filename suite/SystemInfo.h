// SystemInfo: the host's system information as this project ships it: settable values and a period
// calendar. Late-bound callers read QuantityDecimals, CurrentPeriod, MaxOMOutRows and the mode numbers
// iSettleMaterialMode and iSettleAttachMode by name (names without regard to case); other names raise
// 438.
//
// A new object: two quantity decimals, period 1, no row limit, both mode numbers 1, an empty calendar.
//
// The end date of a period is placed by the issued-material list into an SQL date literal, so only a
// plain "YYYY-MM-DD" date is ever taken into the calendar; anything else raises Invalid argument (5).
// Thread-safety: apartment-bound.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "frame/contracts/ISystemInfo.h"
#include "platform/automation/Variant.h"
#include "platform/data/Connection.h"

namespace tarnwick::suite {

class SystemInfo : public frame::SystemInfo {
 public:
  std::string ClassName() const override { return "SystemInfo"; }

  int16_t QuantityDecimals() const override { return quantityDecimals_; }
  int32_t CurrentPeriod() const override { return currentPeriod_; }
  // The calendar's end date of the period, and for a period after the twelfth the end of the twelfth;
  // raises Invalid argument (5) naming the period when the calendar has none.
  std::string PeriodEndDate(int16_t period) const override;
  int32_t MaxOMOutRows() const override { return maxOMOutRows_; }

  void SetQuantityDecimals(int16_t decimals) { quantityDecimals_ = decimals; }
  void SetCurrentPeriod(int32_t period) { currentPeriod_ = period; }
  void SetMaxOMOutRows(int32_t rows) { maxOMOutRows_ = rows; }
  // The mode numbers are kept as given; the strategy manager converts them when it reads them.
  void SetSettleMaterialMode(const automation::Variant& mode) { settleMaterialMode_ = mode; }
  void SetSettleAttachMode(const automation::Variant& mode) { settleAttachMode_ = mode; }

  // Enters or replaces the end date of a period. REQUIRES: endDate as "YYYY-MM-DD" (raises 5 otherwise).
  void SetPeriodEnd(int16_t period, std::string_view endDate);
  // Replaces the calendar by the table `periods` (iperiod, dbegin, dend); a period whose dend is Null has
  // no end date. On any error (of the database, or a malformed row, named in the error) the calendar
  // stays as it was.
  void LoadPeriods(data::Connection& conn);

  automation::Variant GetProperty(std::string_view name) override;
  // The same names as GetProperty, the value converted to the member's type.
  void SetProperty(std::string_view name, const automation::Variant& value) override;

 private:
  int16_t quantityDecimals_ = 2;
  int32_t currentPeriod_ = 1;
  int32_t maxOMOutRows_ = 0;
  automation::Variant settleMaterialMode_ = int32_t{1};
  automation::Variant settleAttachMode_ = int32_t{1};
  std::map<int16_t, std::string> periodEnds_;
};

}  // namespace tarnwick::suite

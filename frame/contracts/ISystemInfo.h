// SystemInfo: the host's system information, its "system-information interface". The mode numbers
// iSettleMaterialMode and iSettleAttachMode are not members of this interface: the component reads them
// by name through GetProperty, as a late-bound caller does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/automation/Object.h"

namespace tarnwick::frame {

class SystemInfo : public virtual automation::Object {
 public:
  // Decimal places of quantities.
  virtual int16_t QuantityDecimals() const = 0;
  // Number of the current accounting period.
  virtual int32_t CurrentPeriod() const = 0;
  // The text of the last date of a period, as the database accepts it inside a date literal.
  virtual std::string PeriodEndDate(int16_t period) const = 0;
  // The most rows that the issued-material list may hold; 0 or less means no limit.
  virtual int32_t MaxOMOutRows() const = 0;
};
using SystemInfoRef = std::shared_ptr<SystemInfo>;

}  // namespace tarnwick::frame

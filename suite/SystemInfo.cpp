/*
 * Holds the host's settings and a calendar of period end dates, reachable through typed members
 * and by property name. Dates enter the calendar one at a time or from a database table, and both
 * ways pass the same strict date check. Lookups can therefore return the stored text without
 * checking it again.
 */
#include "suite/SystemInfo.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

#include "frame/contracts/FieldNames.h"
#include "platform/automation/Error.h"

namespace tarnwick::suite {
namespace {

constexpr const char* kSource = "SystemInfo";

// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Exactly "YYYY-MM-DD" with a real calendar day: the only form that may enter a date literal.
bool IsPlainDate(std::string_view text) {
  // The length is tested first, which keeps every fixed index below within the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    // The cast is needed because isdigit is undefined for negative char values, which non-ASCII
    // bytes can be.
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  auto number = [&](size_t at, size_t len) {
    int n = 0;
    for (size_t i = at; i < at + len; ++i) n = n * 10 + (text[i] - '0');
    return n;
  };
  const int year = number(0, 4);
  const int month = number(5, 2);
  const int day = number(8, 2);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes kDays.
  if (month < 1 || month > 12 || day < 1) return false;
  // For 2023-02-29 last is 28 and the date is refused; for 2024-02-29 it is 29 and the date
  // passes.
  const int last = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  return day <= last;
}

void RequirePlainDate(int64_t period, std::string_view endDate) {
  if (!IsPlainDate(endDate)) {
    automation::Raise(automation::errc::kInvalidArgument, kSource,
                      "The end date of accounting period " + std::to_string(period) +
                          " is not a date of the form "
                          "YYYY-MM-DD: '" +
                          std::string(endDate) + "'");
  }
}

}  // namespace

// Only the upper end is clamped: 13 is looked up as 12, while 0 or a negative period is looked up
// as given and raises unless the calendar has it.
std::string SystemInfo::PeriodEndDate(int16_t period) const {
  // A period after the twelfth (a year-end adjustment period) cuts off where the twelfth does.
  auto it = periodEnds_.find(std::min<int16_t>(period, 12));
  if (it == periodEnds_.end()) {
    automation::Raise(automation::errc::kInvalidArgument, kSource,
                      "Accounting period " + std::to_string(period) + " has no end date in the calendar");
  }
  return it->second;
}

void SystemInfo::SetPeriodEnd(int16_t period, std::string_view endDate) {
  RequirePlainDate(period, endDate);
  periodEnds_[period] = std::string(endDate);
}

void SystemInfo::LoadPeriods(data::Connection& conn) {
  // Rows collect in a local map that replaces the calendar only after the last one has passed, so
  // an exception midway changes nothing.
  std::map<int16_t, std::string> loaded;
  const auto reader = conn.QueryNative("select iperiod, dend from periods order by iperiod", {});
  while (reader->Next()) {
    if (reader->IsNull(0)) {
      automation::Raise(automation::errc::kInvalidArgument, kSource,
                        "A row of the table periods has no iperiod");
    }
    // A value not stored as an integer goes through the Variant conversion instead of being read
    // directly.
    const int64_t period = reader->StorageOf(0) == data::ResultReader::Storage::Integer
                               ? reader->GetInt64(0)
                               : reader->GetValue(0).ToInt32();
    // Checked before the cast to 16 bits below, which would otherwise turn 40000 into -25536 and
    // file the date under the wrong period.
    if (period < std::numeric_limits<int16_t>::min() || period > std::numeric_limits<int16_t>::max()) {
      automation::Raise(
          automation::errc::kInvalidArgument, kSource,
          "Accounting period " + std::to_string(period) + " of the table periods is out of range");
    }
    // The period stays out of the map, so PeriodEndDate raises for it.
    if (reader->IsNull(1)) continue;
    const std::string endDate = reader->StorageOf(1) == data::ResultReader::Storage::Text
                                    ? std::string(reader->GetText(1))
                                    : reader->GetValue(1).ToString();
    RequirePlainDate(period, endDate);
    // If a period occurs in several rows, the last one read wins.
    loaded[static_cast<int16_t>(period)] = endDate;
  }
  periodEnds_ = std::move(loaded);
}

automation::Variant SystemInfo::GetProperty(std::string_view name) {
  using automation::NameEquals;
  if (NameEquals(name, "QuantityDecimals")) return quantityDecimals_;
  if (NameEquals(name, "CurrentPeriod")) return currentPeriod_;
  if (NameEquals(name, "MaxOMOutRows")) return maxOMOutRows_;
  if (NameEquals(name, frame::property::kSettleMaterialMode)) return settleMaterialMode_;
  if (NameEquals(name, frame::property::kSettleAttachMode)) return settleAttachMode_;
  // Names not matched above are left to the base class, here and in SetProperty.
  return frame::SystemInfo::GetProperty(name);
}

void SystemInfo::SetProperty(std::string_view name, const automation::Variant& value) {
  using automation::NameEquals;
  if (NameEquals(name, "QuantityDecimals")) {
    // Conversion comes before assignment, so a value that fails to convert leaves the old setting
    // in place.
    quantityDecimals_ = value.ToInt16();
  } else if (NameEquals(name, "CurrentPeriod")) {
    currentPeriod_ = value.ToInt32();
  } else if (NameEquals(name, "MaxOMOutRows")) {
    maxOMOutRows_ = value.ToInt32();
  } else if (NameEquals(name, frame::property::kSettleMaterialMode)) {
    // Stored without conversion, so an unsuitable mode is not noticed here.
    settleMaterialMode_ = value;
  } else if (NameEquals(name, frame::property::kSettleAttachMode)) {
    settleAttachMode_ = value;
  } else {
    frame::SystemInfo::SetProperty(name, value);
  }
}

}  // namespace tarnwick::suite

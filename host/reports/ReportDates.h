// ReportDates: the day arithmetic of the month-end reports, on ISO dates (YYYY-MM-DD).
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::host::reports {

// The date days after date (before it when days < 0). REQUIRES: date is a valid ISO date.
std::string AddDays(std::string_view date, int days);

// The days from `from` to `to` (negative when to comes first). REQUIRES: both valid ISO dates.
int DaysBetween(std::string_view from, std::string_view to);

// Today's date on this machine's clock and time zone.
std::string Today();

// date, checked: raises UsageError naming the option when it is no valid YYYY-MM-DD.
std::string CheckedDate(const std::string& date, std::string_view option);

}  // namespace tarnwick::host::reports

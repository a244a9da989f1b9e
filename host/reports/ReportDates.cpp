/*
 * Does calendar arithmetic on YYYY-MM-DD text by turning it into a day count and back, so month
 * lengths and leap years come from std::chrono. AddDays and DaysBetween parse without checking and
 * rely on text of the kind CheckedDate lets through. Today reads the clock in local time.
 */
#include "host/reports/ReportDates.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "host/UsageError.h"
#include "suite/Schema.h"

namespace tarnwick::host::reports {
namespace {

std::chrono::sys_days DayOf(std::string_view date) {
  // Reads digits at fixed positions with no length or digit check: "2024-03-01" gives 2024, 3 and
  // 1 from offsets 0, 5 and 8.
  auto number = [&](size_t at, size_t digits) {
    int v = 0;
    for (size_t i = at; i < at + digits; ++i) v = v * 10 + (date[i] - '0');
    return v;
  };
  return std::chrono::year(number(0, 4)) / std::chrono::month(static_cast<unsigned>(number(5, 2))) /
         std::chrono::day(static_cast<unsigned>(number(8, 2)));
}

std::string TextOf(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd(day);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buffer;
}

}  // namespace

std::string AddDays(std::string_view date, int days) {
  return TextOf(DayOf(date) + std::chrono::days(days));
}

int DaysBetween(std::string_view from, std::string_view to) {
  // The start day is not counted: 2024-02-28 to 2024-03-01 gives 2, through the leap day.
  return static_cast<int>((DayOf(to) - DayOf(from)).count());
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
  return buffer;
}

std::string CheckedDate(const std::string& date, std::string_view option) {
  if (!suite::IsIsoDate(date))
    throw UsageError(std::string(option) + " '" + date + "' is no date YYYY-MM-DD");
  return date;
}

}  // namespace tarnwick::host::reports

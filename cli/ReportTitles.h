// ReportTitles: the column titles of the month-end reports' tables (balance, variance) that the host's
// texts do not already hold, in the two languages.
#pragma once

#include <string>

#include "host/HostTexts.h"

namespace tarnwick::cli {

enum class ReportTitle {
  kReturned,
  kOpenValue,
  kOverSettled,
  kTotal,
  kVendorTotal,
  kStandard,
  kDifference,
  kPercent,
  kTolerance,
  kBeyond,
  kRecomputed,
  kReceipts,
  kOverrun,
  kSummary,
  kShort,
  kOver,
  kNoLines,
};

std::string Title(host::Lang lang, ReportTitle title);

}  // namespace tarnwick::cli

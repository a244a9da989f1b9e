// MonthEndOutput: how the month-end commands (BalanceCommand.cpp, VarianceCommand.cpp) write their
// report in the format --format chose:
// - json: one line, the members GET /api/balance|variance answers (workbench/ReportJson.h);
// - csv: the file GET /api/balance|variance?format=csv answers (workbench/ReportCsv.h), with the
//   choices of --csv-raw and --bom;
// - table: for a person, in the language.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "cli/JsonLine.h"
#include "host/FreeItems.h"
#include "host/HostTexts.h"
#include "workbench/ReportCsv.h"
#include "workbench/ReportJson.h"

namespace tarnwick::cli {

// The free items as the tables show them: those given, joined by "/".
inline std::string FreeText(const host::FreeTexts& cfree) {
  std::string text;
  for (const auto& f : cfree) {
    if (!f) continue;
    if (!text.empty()) text += "/";
    text += *f;
  }
  return text;
}

// A report's writer in each format.
template <class Report>
struct MonthEndWriters {
  workbench::ReportJsonValue (*json)(const Report&);
  void (*csv)(std::ostream&, const Report&, const workbench::ReportCsvOptions&);
  void (*table)(std::ostream&, const Report&, host::Lang);
};

// REQUIRES: format is "table", "json" or "csv" (the command line checked it).
template <class Report>
void WriteMonthEnd(std::ostream& out, const Report& report, const MonthEndWriters<Report>& writers,
                   const std::string& format, const workbench::ReportCsvOptions& csv, host::Lang lang) {
  if (format == "json") {
    out << JsonLine(writers.json(report)) << '\n';
  } else if (format == "csv") {
    writers.csv(out, report, csv);
  } else {
    writers.table(out, report, lang);
  }
}

}  // namespace tarnwick::cli

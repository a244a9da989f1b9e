#include "cli/Report.h"

#include "cli/UsageError.h"

namespace tarnwick::cli {

ReportFormat ParseReportFormat(std::string_view text) {
  if (text == "table") return ReportFormat::Table;
  if (text == "json") return ReportFormat::Json;
  if (text == "csv") return ReportFormat::Csv;
  throw UsageError("--format: '" + std::string(text) + "' is not one of table, json, csv");
}

std::unique_ptr<ReportWriter> MakeReport(ReportFormat format, std::ostream& out,
                                         const ReportOptions& options) {
  switch (format) {
    case ReportFormat::Json:
      return MakeJsonReport(out);
    case ReportFormat::Csv:
      return MakeCsvReport(out, options);
    case ReportFormat::Table:
      break;
  }
  return MakeTableReport(out, options);
}

std::string FreeItemsText(const std::array<automation::Variant, 10>& cfree) {
  std::string text;
  for (const automation::Variant& v : cfree) {
    if (v.IsNull() || v.IsEmpty()) continue;
    const std::string s = v.ToString();
    if (s.empty()) continue;
    if (!text.empty()) text += "/";
    text += s;
  }
  return text;
}

}  // namespace tarnwick::cli

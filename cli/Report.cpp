#include "cli/Report.h"

#include "host/UsageError.h"

namespace tarnwick::cli {

std::string KindLabel(host::Lang lang, const std::string& kind) {
  if (kind == "entry") return host::HostText(lang, host::Text::kKindEntry);
  if (kind == "runtime") return host::HostText(lang, host::Text::kKindRuntime);
  return host::HostText(lang, host::Text::kKindError);
}

ReportFormat ParseReportFormat(std::string_view text) {
  if (text == "table") return ReportFormat::kTable;
  if (text == "json") return ReportFormat::kJson;
  if (text == "csv") return ReportFormat::kCsv;
  throw host::UsageError("--format: '" + std::string(text) + "' is not one of table, json, csv");
}

std::unique_ptr<ReportWriter> MakeReport(ReportFormat format, std::ostream& out,
                                         const ReportOptions& options) {
  switch (format) {
    case ReportFormat::kJson:
      return MakeJsonReport(out);
    case ReportFormat::kCsv:
      return MakeCsvReport(out, options);
    case ReportFormat::kTable:
      break;
  }
  return MakeTableReport(out, options);
}

}  // namespace tarnwick::cli

// ReportWriter: writes the results of a settlement run, receipt by receipt, in one of three formats:
// - a table for a person (TableReport.cpp), every data text through TerminalSafe;
// - one JSON object per line and receipt (JsonReport.cpp), members in docs/json-output.md, always valid
//   UTF-8;
// - CSV with one row per receipt, material, issue row and entry (CsvReport.cpp). RFC 4180 quoting;
//   texts that a spreadsheet would run as formulas are guarded unless csvRaw.
#pragma once

#include <memory>
#include <ostream>
#include <string_view>

#include "frame/NumberFormat.h"
#include "host/FreeItems.h"
#include "host/HostTexts.h"
#include "host/ReceiptResult.h"

namespace tarnwick::cli {

enum class ReportFormat { kTable, kJson, kCsv };

// The kind of an entry ("error", "entry", "runtime") as the table shows it in the language.
std::string KindLabel(host::Lang lang, const std::string& kind);

// "table", "json" or "csv"; anything else raises UsageError.
ReportFormat ParseReportFormat(std::string_view text);

struct ReportOptions {
  host::Lang lang = host::Lang::ZhCN;
  frame::NumberFormat quantity = frame::NumberFormat::WithDecimals(2);
  frame::NumberFormat amount = frame::NumberFormat::WithDecimals(2);
  bool showRows = true;  // the table lists the issue rows used
  bool csvRaw = false;   // CSV: write texts that look like formulas without the guarding apostrophe
  bool bom = false;      // CSV: start with a UTF-8 byte order mark, for spreadsheets
};

class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  virtual void Receipt(const host::ReceiptResult& result) = 0;
  // After the last receipt.
  virtual void Finish() {}
};

std::unique_ptr<ReportWriter> MakeTableReport(std::ostream& out, const ReportOptions& options);
std::unique_ptr<ReportWriter> MakeJsonReport(std::ostream& out);
std::unique_ptr<ReportWriter> MakeCsvReport(std::ostream& out, const ReportOptions& options);
std::unique_ptr<ReportWriter> MakeReport(ReportFormat format, std::ostream& out,
                                         const ReportOptions& options);

}  // namespace tarnwick::cli

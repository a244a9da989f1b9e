/*
 * Picks the text of a table title by scanning one constant table that pairs each key with its
 * English and Chinese wording.
 */
#include "cli/ReportTitles.h"

namespace tarnwick::cli {
namespace {

struct Texts {
  ReportTitle title;
  const char* en;
  const char* zh;
};

// Rows are found by key, not position, so their order is free, but a new enumerator needs a row
// here.
constexpr Texts kTitles[] = {
    {ReportTitle::kReturned, "Returned", "退回"},
    {ReportTitle::kOpenValue, "Open value", "未结金额"},
    {ReportTitle::kOverSettled, "Over-settled rows", "超结行"},
    {ReportTitle::kTotal, "Total", "合计"},
    {ReportTitle::kVendorTotal, "Vendor total", "供应商小计"},
    {ReportTitle::kStandard, "Standard", "标准用量"},
    {ReportTitle::kDifference, "Difference", "差异"},
    {ReportTitle::kPercent, "%", "%"},
    {ReportTitle::kTolerance, "Tolerance %", "容差 %"},
    {ReportTitle::kBeyond, "Beyond", "超出"},
    {ReportTitle::kRecomputed, "recomputed", "重新计算"},
    {ReportTitle::kReceipts, "Receipts", "到货单数"},
    {ReportTitle::kOverrun, "Overrun", "超耗金额"},
    {ReportTitle::kSummary, "Per vendor and material", "按供应商和材料"},
    {ReportTitle::kShort, "short", "不足"},
    {ReportTitle::kOver, "over", "超耗"},
    {ReportTitle::kNoLines, "(no lines)", "(无)"},
};

}  // namespace

std::string Title(host::Lang lang, ReportTitle title) {
  for (const Texts& t : kTitles) {
    // EnUS takes the English text; other values of Lang take the Chinese one.
    if (t.title == title) return lang == host::Lang::EnUS ? t.en : t.zh;
  }
  // A key without a row gives an empty title, not an error.
  return "";
}

}  // namespace tarnwick::cli

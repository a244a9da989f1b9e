#include "workbench/WorkbenchTexts.h"

#include <fmt/args.h>
#include <fmt/format.h>

namespace tarnwick::workbench {
namespace {

struct Pair {
  WbText id;
  const char* zh;
  const char* en;
};

constexpr Pair kTexts[] = {
    {WbText::kNotFromOrder, "收货单不是由委外订单生成，无法按订单取得标准用料（请改用按 BOM 或手工）",
     "the receipt was not made from an outsourcing order, so its standard materials cannot come from an "
     "order (choose the BOM or manual materials)"},
    {WbText::kStandardFailed, "未能取得收货单的标准用料",
     "the standard materials of the receipt could not be determined"},
    {WbText::kListFailed, "未能生成发料列表（请检查会计期间）",
     "the issued-material list could not be built (check the period)"},
    {WbText::kSpreadFailed, "分摊发料失败", "spreading the issue rows over the materials failed"},
    {WbText::kAllowFailed, "核销检查失败", "the admissibility check failed"},
    {WbText::kCallRaised, "{0} 出错：{1}", "{0} failed: {1}"},
    {WbText::kAlreadySettled, "收货单 {0} 已经核销，请先撤销", "receipt {0} is already settled; reverse it first"},
    {WbText::kNothingToReverse, "收货单 {0} 没有可撤销的核销", "receipt {0} holds no settlement to reverse"},
    {WbText::kReleaseExceeds, "撤销将从发料行 {0} 释放 {1}，但收货单只占用其中 {2}",
     "the reversal would release {1} from issue row {0}, but the receipt holds only {2} of it"},
    {WbText::kNotAdmissible, "收货单 {0} 的核销不满足保存条件", "the settlement of receipt {0} may not be saved"},
    {WbText::kConflictRow, "发料行 {0} 已被其他操作员核销，剩余数量不足；请重新打开收货单",
     "issue row {0} was settled by another operator meanwhile and no longer has the open quantity; reopen "
     "the receipt"},
    {WbText::kConflictSettled, "收货单 {0} 已被其他操作员核销；请重新打开收货单",
     "receipt {0} was settled by another operator meanwhile; reopen the receipt"},
    {WbText::kConflictReleased, "收货单 {0} 的核销已被其他操作员更改；请重新打开收货单",
     "the settlement of receipt {0} was changed by another operator meanwhile; reopen the receipt"},
    {WbText::kSaveFailed, "保存核销失败：{0}", "saving the settlement failed: {0}"},
};

}  // namespace

std::string WbTextOf(std::string_view language, WbText id, const std::vector<std::string>& args) {
  const bool english = language.substr(0, 2) == "en";
  for (const Pair& p : kTexts) {
    if (p.id != id) continue;
    fmt::dynamic_format_arg_store<fmt::format_context> store;
    for (const std::string& a : args) store.push_back(a);
    return fmt::vformat(english ? p.en : p.zh, store);
  }
  return {};
}

}  // namespace tarnwick::workbench

#include "host/HostTexts.h"

#include <fmt/args.h>
#include <fmt/format.h>

#include "host/UsageError.h"

namespace tarnwick::host {
namespace {

struct Pair {
  Text id;
  const char* zh;
  const char* en;
};

constexpr Pair kTexts[] = {
    {Text::kNotFromOrder,
     "收货单不是由委外订单生成，无法按订单取得标准用料（可改用 --materials bom 或 manual）",
     "the receipt was not made from an outsourcing order, so its standard materials cannot come from an "
     "order "
     "(use --materials bom or manual)"},
    {Text::kStandardFailed, "未能取得收货单的标准用料",
     "the standard materials of the receipt could not be determined"},
    {Text::kListFailed, "未能生成发料列表（请检查 --issue-where 与会计期间）",
     "the issued-material list could not be built (check --issue-where and the period)"},
    {Text::kSpreadFailed, "分摊发料失败", "spreading the issue rows over the materials failed"},
    {Text::kAllowFailed, "核销检查失败", "the admissibility check failed"},
    {Text::kCallRaised, "{0} 出错：{1}", "{0} failed: {1}"},
    {Text::kAlreadySettled, "收货单 {0} 已经核销，请先撤销",
     "receipt {0} is already settled; reverse it first"},
    {Text::kNothingToReverse, "收货单 {0} 没有可撤销的核销", "receipt {0} holds no settlement to reverse"},
    {Text::kReleaseExceeds, "撤销将从发料行 {0} 释放 {1}，但收货单只占用其中 {2}",
     "the reversal would release {1} from issue row {0}, but the receipt holds only {2} of it"},
    {Text::kApplyFailed, "保存核销失败：{0}", "saving the settlement failed: {0}"},
    {Text::kBadInput, "{0} 行 {1} 列 {2}：{3}；收货单未核销",
     "{0} row {1}, column {2}: {3}; the receipt is not settled"},
    {Text::kComponentFailed, "{0}：{1}", "{0}: {1}"},
    {Text::kReceiptGone, "收货单 {0} 已不存在（在选取之后被删除）",
     "receipt {0} no longer exists (it was deleted after it was chosen)"},
    {Text::kReceiptChanged, "收货单 {0} 的材料费在核销期间被其他会话修改，未保存",
     "the material fee of receipt {0} was changed by another session meanwhile; nothing was saved"},
    {Text::kIssueRowGone, "收货单 {0} 占用的发料行 {1} 已不存在于 recordoutlist",
     "issue row {1}, which receipt {0} holds, no longer exists in recordoutlist"},
    {Text::kIssueRowNotListed, "收货单 {0} 占用的发料行 {1} 不在撤销列表中（请检查会计期间与 --issue-where）",
     "issue row {1}, which receipt {0} holds, is not in the reversal list (check the period and "
     "--issue-where)"},
    {Text::kRowChanged, "收货单 {0}：发料行 {1} 在核销期间被其他会话修改，未保存",
     "receipt {0}: issue row {1} was changed by another session meanwhile; nothing was saved"},
    {Text::kRowBeyondIssued, "收货单 {0}：发料行 {1} 核销 {2} 后累计核销 {3} 将超出发料数量 {4}，未保存",
     "receipt {0}: settling {2} of issue row {1} would bring it to {3}, beyond its issued quantity {4}; "
     "nothing was saved"},
    {Text::kRowBeyondIssuedMeanwhile,
     "收货单 {0}：发料行 {1} 的累计核销在核销期间被其他会话由 {5} 改为 {6}，再核销 {2} 将累计 "
     "{3}，超出发料数量 {4}，"
     "未保存",
     "receipt {0}: another session settled issue row {1} meanwhile (from {5} to {6}); settling {2} would "
     "bring it to {3}, beyond its issued quantity {4}; nothing was saved"},
    {Text::kRowPastZero, "收货单 {0}：发料行 {1} 释放 {2} 后累计核销 {3} 将越过 0（发料数量 {4}），未保存",
     "receipt {0}: releasing {2} of issue row {1} would bring it to {3}, past 0 (issued {4}); nothing was "
     "saved"},
    {Text::kReceipt, "收货单", "Receipt"},
    {Text::kSettle, "核销", "settle"},
    {Text::kReverse, "撤销", "reverse"},
    {Text::kAdmissible, "可核销", "admissible"},
    {Text::kRefused, "不可核销", "refused"},
    {Text::kApplied, "已保存", "applied"},
    {Text::kNotApplied, "未保存", "not applied"},
    {Text::kMaterial, "存货", "Material"},
    {Text::kFreeItems, "自由项", "Free items"},
    {Text::kStandard, "标准用量", "Standard"},
    {Text::kSettled, "核销数量", "Settled"},
    {Text::kAmount, "金额", "Amount"},
    {Text::kItem, "用料行", "Item"},
    {Text::kQuantity, "数量", "Quantity"},
    {Text::kMaterialFee, "材料费", "Material fee"},
    {Text::kRowsUsed, "使用的发料行", "Issue rows used"},
    {Text::kNoRows, "（无）", "(none)"},
    {Text::kNoMaterials, "（无标准用料）", "(no standard materials)"},
    {Text::kEntries, "提示", "Entries"},
    {Text::kTotalsLine,
     "合计：收货单 {0} 张，可核销 {1} 张，不可核销 {2} 张，已保存 {3} 张；已保存的材料费 {4}",
     "Totals: {0} receipts, {1} admissible, {2} refused, {3} applied; material fee applied {4}"},
    {Text::kOpenIssues, "未核销发料", "Open issue rows"},
    {Text::kDate, "日期", "Date"},
    {Text::kIssued, "发料数量", "Issued"},
    {Text::kOpen, "未核销", "Open"},
    {Text::kUnitCost, "单价", "Unit cost"},
    {Text::kVendor, "供应商", "Vendor"},
    {Text::kProduct, "产品", "Product"},
    {Text::kOrderLine, "订单行", "Order line"},
    {Text::kStandardMaterials, "标准用料", "Standard materials"},
    {Text::kCalls, "调用", "Calls"},
    {Text::kDemoCreated, "已创建演示数据库 {0}", "Created the demo database {0}"},
    {Text::kDemoUsing, "使用已有的演示数据库 {0}（删除它即可重新开始）",
     "Using the demo database {0} (delete it to start afresh)"},
    {Text::kDemoAlreadySettled, "上次运行已核销并保存的收货单保持不变：{0}",
     "Receipts settled and applied by an earlier run, left as they are: {0}"},
    {Text::kDemoClosing,
     "按委外订单取标准用料、按订单对应发料，会计期间 {0}。明细：tarnwick show {1} --receipt "
     "ID；撤销：tarnwick "
     "settle {1} --reverse --apply",
     "Standard materials by order, issue rows by order line, period {0}. Details: tarnwick show {1} "
     "--receipt ID; "
     "release: tarnwick settle {1} --reverse --apply"},
    {Text::kBusinessType, "业务类型", "Business type"},
    {Text::kIssueRow, "发料行", "AutoID"},
    {Text::kPeriodOf, "会计期间 {0}", "period {0}"},
    {Text::kCallsLine, "标准用料 {0}，发料列表 {1}，分摊 {2}，核销检查 {3}",
     "standard {0}, list {1}, spread {2}, allow {3}"},
    {Text::kOk, "成功", "ok"},
    {Text::kFailed, "失败", "FAILED"},
    {Text::kKindError, "错误", "error"},
    {Text::kKindEntry, "提示", "entry"},
    {Text::kKindRuntime, "运行错误", "runtime"},
    {Text::kWithinTolerance, "在容差 {0}% 以内", "within the tolerance of {0}%"},
    {Text::kKey, "键", "key"},
    {Text::kTextColumn, "文本", "text"},
    {Text::kJournal, "核销记录", "Journal"},
    {Text::kNoJournal, "（无核销记录）", "(no settlement recorded)"},
    {Text::kJournalHeader, "{0} {1}  操作员 {2}  材料费 {3}  发料行 {4}  选项：{5}",
     "{0} {1}  operator {2}  material fee {3}  issue rows {4}  options: {5}"},
    {Text::kHolds, "收货单当前占用的发料", "Issue rows the receipt holds"},
};

}  // namespace

Lang ParseLang(std::string_view text) {
  if (text == "zh-CN") return Lang::ZhCN;
  if (text == "en-US") return Lang::EnUS;
  throw UsageError("--lang: '" + std::string(text) + "' is not one of zh-CN, en-US");
}

std::string_view LangName(Lang lang) {
  return lang == Lang::ZhCN ? "zh-CN" : "en-US";
}

std::string_view HostTextKey(Text text) {
  switch (text) {
    case Text::kNotFromOrder:
      return "Tarnwick.Host.NotFromOrder";
    case Text::kStandardFailed:
      return "Tarnwick.Host.StandardFailed";
    case Text::kListFailed:
      return "Tarnwick.Host.ListFailed";
    case Text::kSpreadFailed:
      return "Tarnwick.Host.SpreadFailed";
    case Text::kAllowFailed:
      return "Tarnwick.Host.AllowFailed";
    case Text::kCallRaised:
      return "Tarnwick.Host.CallRaised";
    case Text::kAlreadySettled:
      return "Tarnwick.Host.AlreadySettled";
    case Text::kNothingToReverse:
      return "Tarnwick.Host.NothingToReverse";
    case Text::kReleaseExceeds:
      return "Tarnwick.Host.ReleaseExceeds";
    case Text::kApplyFailed:
      return "Tarnwick.Host.ApplyFailed";
    case Text::kReceiptGone:
      return "Tarnwick.Host.ReceiptGone";
    case Text::kIssueRowNotListed:
      return "Tarnwick.Host.IssueRowNotListed";
    case Text::kIssueRowGone:
      return "Tarnwick.Host.IssueRowGone";
    default:
      return "";
  }
}

std::string HostText(Lang lang, Text text, const std::vector<std::string>& args) {
  for (const Pair& p : kTexts) {
    if (p.id != text) continue;
    fmt::dynamic_format_arg_store<fmt::format_context> store;
    for (const std::string& a : args) store.push_back(a);
    return fmt::vformat(lang == Lang::ZhCN ? p.zh : p.en, store);
  }
  return "?";
}

}  // namespace tarnwick::host

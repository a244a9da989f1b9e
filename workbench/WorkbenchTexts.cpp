/*
 * Looks up a message by id in a table of Chinese and English texts and fills in its arguments with
 * fmt.
 */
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

// Both texts of a row are filled from the same arguments, so {0} and {1} must mean the same in
// each.
constexpr Pair kTexts[] = {
    {WbText::kTickFirst, "请先勾选该行，再修改核销数量", "tick the row before editing its settled quantity"},
    {WbText::kSpreadFailed, "分摊发料失败", "spreading the issue rows over the materials failed"},
    {WbText::kNotAdmissible, "收货单 {0} 的核销不满足保存条件",
     "the settlement of receipt {0} may not be saved"},
    {WbText::kConflict,
     "收货单 {0} 的核销未保存：其他操作员已更改该收货单或其发料行（{1}）；请重新打开收货单",
     "the settlement of receipt {0} was not saved: another operator changed the receipt or its issue rows "
     "meanwhile ({1}); reopen the receipt"},
    {WbText::kConflictSettled, "收货单 {0} 已被其他操作员核销或撤销；请重新打开收货单",
     "receipt {0} was settled or reversed by another operator meanwhile; reopen the receipt"},
};

}  // namespace

std::string WbTextOf(std::string_view language, WbText id, const std::vector<std::string>& args) {
  // "en-US" gives English; everything else, "" included, gives Chinese.
  const bool english = language.substr(0, 2) == "en";
  for (const Pair& p : kTexts) {
    if (p.id != id) continue;
    fmt::dynamic_format_arg_store<fmt::format_context> store;
    for (const std::string& a : args) store.push_back(a);
    // fmt throws when a text names an argument that args lacks, and ignores surplus ones.
    return fmt::vformat(english ? p.en : p.zh, store);
  }
  // An id without a row gives an empty text.
  return {};
}

}  // namespace tarnwick::workbench

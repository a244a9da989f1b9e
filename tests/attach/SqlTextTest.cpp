#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attach/SqlText.h"
#include "suite/VoucherVO.h"

namespace tarnwick::attach {
namespace {

// A code placed into an XPath literal selects the row holding exactly that code, whichever quotes it holds.
TEST(XPathLiteral, ACodeSelectsItselfWhateverQuotesItHolds) {
  const std::vector<std::string> codes = {"A01", "O'Brien", "12\" pipe", "a'b\"c", "'\"'", "", "x'"};
  suite::VoucherVO vo;
  for (const std::string& code : codes) vo.AddItem()->SetValue("cinvcode", code);
  for (size_t i = 0; i < codes.size(); ++i) {
    SCOPED_TRACE(codes[i]);
    const std::string xpath = "//z:row[@cinvcode=" + XPathLiteral(codes[i]) + "]";
    const frame::MaterialItemListRef matches = vo.SelectItems(xpath);
    ASSERT_EQ(matches->Count(), 1) << xpath;
    EXPECT_EQ(matches->Item(1)->Index(), static_cast<int32_t>(i) + 1);
    std::string appended = "prefix ";
    AppendXPathLiteral(appended, codes[i]);
    EXPECT_EQ(appended, "prefix " + XPathLiteral(codes[i]));
  }
}

}  // namespace
}  // namespace tarnwick::attach

// A condition that a host places into a statement in parentheses must stay inside them: the conditions
// that try to reach past them are refused with the reason, those that stay inside pass.
#include <gtest/gtest.h>

#include <string>

#include "platform/data/StandaloneCondition.h"

namespace tarnwick::data {
namespace {

TEST(StandaloneCondition, RefusesAConditionThatReachesPastItsParentheses) {
  struct Case {
    const char* condition;
    const char* reason;  // a part of the reason
  };
  const Case cases[] = {
      {"1=1) OR (1=1", "the ) at character 4 closes a parenthesis the condition did not open"},
      {"cinvcode='M-1')or(1=1", "the ) at character 15 closes"},
      {"1=1)", "the ) at character 4 closes"},
      {") or (", "the ) at character 1 closes"},
      {"(a=1)) or ((b=2)", "the ) at character 6 closes"},
      {"(1=1", "the ( at character 1 is not closed"},
      {"a in (1, 2", "the ( at character 6 is not closed"},
      {"1=1; delete from recordoutlist", "statement separator ;"},
      {"1=1 -- the rest", "comment --"},
      {"1=1 /* the rest */", "comment /* */"},
      {"cinvcode='M-1", "unterminated string literal"},
      {"cinvcode=N'M-1) or (1=1", "unterminated string literal"},
      {"[cinvcode=1", "unterminated [identifier]"},
      {"\"cinvcode=1", "unterminated \"identifier\""},
      {"cinvcode=@code", "variable @code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    const std::string reason = StandaloneCondition(c.condition);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

TEST(StandaloneCondition, PassesAConditionThatStaysInside) {
  const char* const cases[] = {
      "",
      "   ",
      "cinvcode='M-1'",
      "(cinvcode='M-1' or cinvcode='M-2') and iquantity > 0",
      "cinvcode='M-1' or cinvcode='M-2'",  // the host's parentheses keep the OR in
      "((a=1) or (b=2))",
      "cinvcode in ('M-1', 'M-2')",
      "cinvcode=') or (1=1'",
      "cinvcode='a;b' and cfree1='--x' and cfree2='/*'",
      "cinvcode=N'委外) or (1=1' or cinvcode=n'it''s'",
      "[weird ) name]=1 and \"other ( name\"=2",
      "exists (select 1 from Inventory where Inventory.cinvcode = recordoutlist.cinvcode)",
      "iquantity - 1 > 0 and isnull(isquantity, 0) / 2 < 3",
  };
  for (const char* condition : cases) {
    SCOPED_TRACE(condition);
    EXPECT_EQ(StandaloneCondition(condition), "");
  }
}

}  // namespace
}  // namespace tarnwick::data

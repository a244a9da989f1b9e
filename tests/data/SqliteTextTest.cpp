// Reading the fill's ordering for the read of a session table: which of the fill's terms still decide an
// order after the read's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/SqliteText.h"

namespace tarnwick::data {
namespace {

TEST(SqliteText, AFillTermIsDroppedOnlyWhenItNamesAColumnOrderedByBefore) {
  struct Case {
    const char* ordering;
    std::vector<std::string> earlier;
    const char* kept;
  };
  const Case cases[] = {
      // The list's read repeats the fill's terms and adds AutoID: nothing of the fill is left.
      {"bnegative desc,ddate asc,iabsneedmsquantity desc",
       {"bnegative", "ddate", "iabsneedmsquantity", "AutoID"},
       ""},
      // Another direction of the same name decides nothing either; the rest stays, in its order.
      {"bnegative desc,ddate asc,iabsneedmsquantity desc",
       {"ddate"},
       "bnegative desc, iabsneedmsquantity desc"},
      {"a, b desc", {}, "a, b desc"},
      {"a, A desc, \"a\"", {}, "a"},
      {"\"iQuantity\" asc, cbustype", {"iquantity"}, "cbustype"},
      // Not the name alone: an expression, a collation, a table's name before it, a function.
      {"ddate + 1, ddate collate nocase, recordoutlist.ddate, abs(ddate) desc",
       {"ddate"},
       "ddate + 1, ddate collate nocase, recordoutlist.ddate, abs(ddate) desc"},
      {"coalesce(a, b) desc, a", {"b"}, "coalesce(a, b) desc, a"},
      {"x'41', 'ddate'", {"ddate"}, "x'41', 'ddate'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ordering);
    EXPECT_EQ(UnrepeatedTerms(c.ordering, c.earlier), c.kept);
  }
}

}  // namespace
}  // namespace tarnwick::data

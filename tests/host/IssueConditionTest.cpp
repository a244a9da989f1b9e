// The operator's --issue-where condition stays inside the host's parentheses: one that would close them
// and widen the list (the fault: "1=1) OR (1=1" settled issue rows of other order lines, and general
// issues) is refused before anything is listed or written; one that stays inside settles what the list
// without it settles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/IssueCondition.h"
#include "host/Receipts.h"
#include "host/RunFixture.h"
#include "host/SettleSession.h"
#include "host/UsageError.h"

namespace tarnwick::host {
namespace {

using test_support::Backend;

// What an apply of every receipt with the condition leaves in the tables (without any: what the demo
// data holds).
std::string Settled(const std::string& issueWhere, bool apply = true) {
  auto db = DemoDatabase(Backend::kSqlite, {1, 7});
  data::ConnectionRef conn = db->Open();
  if (!apply) return Tables(*conn);
  const std::vector<ReceiptRow> receipts = SelectReceipts(*conn, {}, "", false);
  RunRequest request = Apply();
  request.issueWhere = issueWhere;
  SettlementRun run(conn, request, receipts.size());
  for (const ReceiptRow& receipt : receipts) run.Settle(receipt);
  return Tables(*conn);
}

TEST(IssueCondition, AConditionThatReachesPastTheHostsParenthesesIsRefusedBeforeAnyReceipt) {
  const char* const cases[] = {
      "1=1) OR (1=1", "1=1) or recordoutlist.AutoID > 0 or (1=1", "1=1)", "(1=1", "1=1; select 1", "1=1 --",
      "cinvcode='x"};
  for (const char* condition : cases) {
    SCOPED_TRACE(condition);
    auto db = DemoDatabase(Backend::kSqlite, {1, 7});
    data::ConnectionRef conn = db->Open();
    const std::string before = Tables(*conn);
    RunRequest request = Apply();
    request.issueWhere = condition;
    try {
      SettlementRun run(conn, request, 1);
      for (const ReceiptRow& receipt : SelectReceipts(*conn, {}, "", false)) run.Settle(receipt);
      ADD_FAILURE() << "the run took the condition";
    } catch (const UsageError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("--issue-where: the condition '" + std::string(condition) + "'", 0), 0)
          << message;
      EXPECT_NE(message.find("does not stand alone"), std::string::npos) << message;
    }
    EXPECT_EQ(Tables(*conn), before);
    // Where the condition enters the statement, for every caller of the session.
    EXPECT_THROW(JoinConditions("recordoutlist.AutoID in (1)", condition), UsageError);
  }
}

TEST(IssueCondition, AConditionThatStaysInsideNarrowsOnlyWhatTheHostLists) {
  const std::string unconditioned = Settled("");
  ASSERT_NE(unconditioned, Settled("", false));
  for (const char* condition :
       {"1=1 or 1=1", "(1=1) or (1=1)", "cinvcode=') or (1=1' or 1=1", "cinvcode=N'a;b--' or 1=1"}) {
    SCOPED_TRACE(condition);
    EXPECT_EQ(Settled(condition), unconditioned);
  }
  EXPECT_EQ(JoinConditions("recordoutlist.AutoID in (1)", " a=1 or b=2 "),
            "(a=1 or b=2) and recordoutlist.AutoID in (1)");
  EXPECT_EQ(JoinConditions("h", "  "), "h");
}

}  // namespace
}  // namespace tarnwick::host

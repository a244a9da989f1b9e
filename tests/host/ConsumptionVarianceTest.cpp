// The consumption variance and the judged materials it reads, on both engines: the materials are
// written in the settlement's own unit (kept with it, gone with its rollback, written again by a
// release), each line's settled quantity is the journal's net for its receipt and material, and the
// tolerance's edges decide "short" and "over".
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "RunFixture.h"
#include "host/Receipts.h"
#include "host/journal/JudgedMaterials.h"
#include "host/reports/ConsumptionVariance.h"

namespace tarnwick::host::reports {
namespace {

using automation::Variant;
using test_support::Backend;
using test_support::TestDatabase;

double Count(data::Connection& conn, const std::string& sql) {
  auto r = conn.QueryNative(sql, {});
  return r->Next() && !r->IsNull(0) ? r->GetDouble(0) : 0;
}

class Variances : public testing::TestWithParam<Backend> {};

TEST_P(Variances, EachLineHoldsTheJournalsNetOfItsReceiptAndMaterial) {
  auto db = DemoDatabase(GetParam(), {3, 7});
  data::ConnectionRef conn = db->Open();
  const std::vector<ReceiptRow> receipts = SelectReceipts(*conn, {}, "", false);
  RunRequest request = Apply();
  request.settings.tolerance = 5;
  {
    SettlementRun run(conn, request, receipts.size());
    for (const ReceiptRow& r : receipts) run.Settle(r);
  }
  const Variance v = ReadVariance(conn, {});
  ASSERT_FALSE(v.lines.empty());
  // The journal's net per receipt and material code, over the receipts whose latest header settles.
  std::map<std::pair<int64_t, std::string>, double> net;
  {
    auto r = conn->QueryNative(
        "SELECT s.receipt_id, s.cinvcode, sum(s.quantity) FROM settlements s GROUP BY s.receipt_id, "
        "s.cinvcode",
        {});
    while (r->Next()) net[{r->GetInt64(0), std::string(r->GetText(1))}] = StoredValue(r->GetDouble(2));
  }
  std::map<std::pair<int64_t, std::string>, double> settled;
  for (const VarianceLine& l : v.lines) {
    settled[{l.receipt, l.cinvcode}] += l.settled;
    EXPECT_FALSE(l.recomputed);
    EXPECT_EQ(l.tolerance, 5);
    EXPECT_EQ(l.difference, StoredValue(l.settled - l.standard));
  }
  for (auto& [key, q] : settled) {
    SCOPED_TRACE(std::to_string(key.first) + " " + key.second);
    q = StoredValue(q);
    const auto it = net.find(key);
    EXPECT_EQ(q, it == net.end() ? 0 : it->second);
  }
  for (const auto& [key, q] : net)
    EXPECT_TRUE(q == 0 || settled.count(key)) << key.first << " " << key.second;
  // One line per judged material of each settled receipt's latest header, and none for a released one.
  EXPECT_EQ(
      static_cast<double>(v.lines.size()),
      Count(*conn,
            "SELECT count(*) FROM settlement_materials m JOIN settlement_headers h ON h.id = m.header_id "
            "WHERE h.mode = 'settle'"));

  // A release writes its items too; its receipt leaves the variance.
  const int64_t released = v.lines.front().receipt;
  RunRequest reverse = Apply();
  reverse.reverse = true;
  SettlementRun run(conn, reverse, 1);
  ASSERT_TRUE(run.Settle(*FindReceipt(*conn, released)).applied);
  const Variance after = ReadVariance(conn, {});
  for (const VarianceLine& l : after.lines) EXPECT_NE(l.receipt, released);
  EXPECT_GT(
      Count(*conn,
            "SELECT count(*) FROM settlement_materials m JOIN settlement_headers h ON h.id = m.header_id "
            "WHERE h.mode = 'reverse'"),
      0);
}

TEST_P(Variances, TheJudgedMaterialsGoWithTheUnit) {
  auto db = DemoDatabase(GetParam(), {1, 7});
  data::ConnectionRef conn = db->Open();
  const std::vector<ReceiptRow> receipts = SelectReceipts(*conn, {}, "", false);
  SettleSettings settings;
  settings.lang = Lang::EnUS;
  SettleSession session(conn, settings);
  ReceiptResult result;
  for (const ReceiptRow& r : receipts) {
    result = session.Run(r, false, "");
    if (result.Admissible() && !result.materials.empty()) break;
  }
  ASSERT_TRUE(result.Admissible());
  const WriteRequest write{&result, session.Options(), "test", Lang::EnUS};

  // Planned, then the fee changed by another hand: the write refuses after the items were inserted,
  // and the rollback takes them back with the header.
  SettlementPlan plan;
  conn->BeginTransaction(data::TransactionMode::kWrite);
  ASSERT_FALSE(PlanSettlement(*conn, write, plan));
  conn->ExecuteNative("UPDATE om_receipts SET iMaterialFee = 12345 WHERE id = ?",
                      {Variant(static_cast<int32_t>(result.id))});
  ASSERT_TRUE(WritePlan(*conn, write, plan));
  conn->RollbackTrans();
  EXPECT_EQ(Count(*conn, "SELECT count(*) FROM settlement_materials"), 0);
  EXPECT_EQ(Count(*conn, "SELECT count(*) FROM settlement_headers"), 0);

  ASSERT_FALSE(PersistSettlement(*conn, write));
  auto r = conn->QueryNative(
      "SELECT " + JudgedMaterialColumns("m") + " FROM settlement_materials m ORDER BY m.itemindex", {});
  for (const MaterialResult& m : result.materials) {
    ASSERT_TRUE(r->Next());
    EXPECT_EQ(r->GetInt64(1), result.id);
    EXPECT_EQ(r->GetInt64(2), m.index);
    EXPECT_EQ(std::string(r->GetText(3)), m.cinvcode.ToString());
    EXPECT_EQ(r->GetDouble(14), StoredValue(m.iquantity));
    EXPECT_EQ(r->GetDouble(15), StoredValue(m.isquantity));
    EXPECT_EQ(r->GetDouble(16), StoredValue(m.ismoney));
  }
  EXPECT_FALSE(r->Next());
}

// Forward declaration of the text of a variance (below).
std::string Text(const Variance& v);

// Settlements written before the judged materials were kept: computed again from their headers'
// options, marked so, and the same lines as the judged ones.
TEST_P(Variances, ASettlementWithoutJudgedMaterialsIsRecomputedAlike) {
  auto db = DemoDatabase(GetParam(), {3, 5});
  data::ConnectionRef conn = db->Open();
  const std::vector<ReceiptRow> receipts = SelectReceipts(*conn, {}, "", false);
  RunRequest request = Apply();
  request.settings.tolerance = 2;
  {
    SettlementRun run(conn, request, receipts.size());
    for (const ReceiptRow& r : receipts) run.Settle(r);
  }
  const Variance judged = ReadVariance(conn, {});
  ASSERT_FALSE(judged.lines.empty());
  conn->ExecuteNative("DELETE FROM settlement_materials", {});
  const Variance recomputed = ReadVariance(conn, {});
  for (const VarianceLine& l : recomputed.lines) EXPECT_TRUE(l.recomputed) << l.receipt;
  EXPECT_EQ(Text(recomputed), Text(judged));
}

INSTANTIATE_TEST_SUITE_P(Backends, Variances, testing::Values(Backend::kSqlite, Backend::kPostgres),
                         test_support::BackendParamName());

// Every member of every line and summary, as text.
std::string Text(const Variance& v) {
  auto n = [](const std::optional<double>& x) { return x ? std::to_string(*x) : std::string("-"); };
  std::string s;
  for (const VarianceLine& l : v.lines) {
    s += std::to_string(l.receipt) + " " + l.ccode + " " + l.ddate + " " + l.vendor.value_or("-") + " " +
         std::to_string(l.index) + " " + l.cinvcode + " " + l.cfree[0].value_or("-") + " " + n(l.standard) +
         " " + n(l.settled) + " " + n(l.difference) + " " + n(l.percent) + " " + n(l.amount) + " " +
         n(l.tolerance) + " " + BeyondName(l.beyond) + "\n";
  }
  for (const VarianceSummary& m : v.summary) {
    s += m.vendor.value_or("-") + " " + m.cinvcode + " " + std::to_string(m.receipts) + " " + n(m.standard) +
         " " + n(m.settled) + " " + n(m.difference) + " " + n(m.percent) + " " + n(m.overrun) + "\n";
  }
  return s;
}

TEST(Variance, BothEnginesGiveTheSameLines) {
  std::vector<std::string> texts;
  for (const Backend backend : {Backend::kSqlite, Backend::kPostgres}) {
    auto db = DemoDatabase(backend, {4, 11});
    data::ConnectionRef conn = db->Open();
    const std::vector<ReceiptRow> receipts = SelectReceipts(*conn, {}, "", false);
    RunRequest request = Apply();
    request.settings.tolerance = 10;
    SettlementRun run(conn, request, receipts.size());
    for (const ReceiptRow& r : receipts) run.Settle(r);
    texts.push_back(Text(ReadVariance(conn, {})));
  }
  EXPECT_FALSE(texts[0].empty());
  EXPECT_EQ(texts[0], texts[1]);
}

TEST(Variance, TheToleranceDecidesShortAndOver) {
  struct Case {
    double standard, settled, tolerance;
    int32_t decimals;
    Beyond beyond;
  };
  const Case cases[] = {
      {100, 100, 0, 2, Beyond::kNone},    {100, 100.01, 0, 2, Beyond::kOver},
      {100, 99.99, 0, 2, Beyond::kShort}, {100, 105, 5, 2, Beyond::kNone},
      {100, 105.01, 5, 2, Beyond::kOver}, {100, 95, 5, 2, Beyond::kNone},
      {100, 94.99, 5, 2, Beyond::kShort}, {100, 100.004, 0, 2, Beyond::kNone},  // rounds to the standard
      {-10, -10.5, 0, 2, Beyond::kOver},  // a larger give-back is the overrun of a negative standard
      {-10, 0, 0, 2, Beyond::kShort},     {0, 1, 10, 2, Beyond::kOver},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.standard) + " " + std::to_string(c.settled) + " " +
                 std::to_string(c.tolerance));
    EXPECT_EQ(JudgeBeyond(c.standard, c.settled, c.tolerance, c.decimals), c.beyond);
  }
}

}  // namespace
}  // namespace tarnwick::host::reports

// The material ledger (tarnwick balance) on a hand-computed fixture, on both engines: issues, returns,
// partial and full settlements, an over-settled row, free items configured or not, rows the list would
// not take, and the age buckets at each of their edges. Then a settled demo database: every line is
// the sum of its issue rows, and its settled column the journal's net.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "RunFixture.h"
#include "frame/contracts/FieldNames.h"
#include "host/DatabaseSchema.h"
#include "host/Receipts.h"
#include "host/reports/MaterialLedger.h"

namespace tarnwick::host::reports {
namespace {

using automation::Variant;
using host::FreeTexts;
using test_support::Backend;
using test_support::TestDatabase;

struct IssueRow {
  int32_t autoId;
  const char* vouchType;
  const char* busType;
  const char* ddate;
  const char* vendor;  // nullptr: Null
  const char* cinvcode;
  const char* cfree1;  // nullptr: Null
  double iquantity;
  std::optional<double> isquantity;
  std::optional<double> iunitcost;
};

constexpr const char* kIssue = "委外发料";

// As of 2026-06-30. Row 1 is 30 days old, 2 31, 3 60, 4 61, 5 90, 6 91.
const IssueRow kRows[] = {
    {1, "11", kIssue, "2026-05-31", "V1", "M-1", "red", 10, 4, 2},
    {2, "11", kIssue, "2026-05-30", "V1", "M-1", "red", 20, std::nullopt, 1},
    {3, "11", "委外盘点补差", "2026-05-01", "V1", "M-1", "red", -5, -2, 2},  // a return, partly settled
    {4, "11", "委外倒冲", "2026-04-30", "V1", "M-1", "blue", 8, 8, 3},       // settled in full
    {5, "11", kIssue, "2026-04-01", "V1", "M-1", nullptr, 7, 0, 1},
    {6, "11", kIssue, "2026-03-31", "V1", "M-1", "", 3, 5, 1},  // over-settled; "" is Null's item
    {7, "11", kIssue, "2026-06-30", "V1", "M-2", "red", 4, std::nullopt, std::nullopt},  // M-2: no free items
    {8, "11", kIssue, "2026-01-01", "V2", "M-2", nullptr, 6, 1, 10},
    {9, "11", kIssue, "2026-07-01", "V1", "M-1", "red", 100, std::nullopt, 1},   // after the as-of date
    {10, "11", "其他", "2026-06-01", "V1", "M-1", "red", 100, std::nullopt, 1},  // not an outsourcing type
    {11, "10", kIssue, "2026-06-01", "V1", "M-1", "red", 100, std::nullopt, 1},  // not an issue voucher
    {12, "11", kIssue, "2026-06-01", nullptr, "M-2", nullptr, 2, 0, 1},          // no vendor
};

Variant Opt(const char* text) {
  return text ? Variant(std::string(text)) : Variant::Null();
}
Variant Opt(const std::optional<double>& v) {
  return v ? Variant(*v) : Variant::Null();
}

void Fill(data::Connection& conn) {
  host::CreateDatabaseSchema(conn);
  conn.ExecuteNative("INSERT INTO Inventory (cinvcode, bConfigFree1) VALUES ('M-1', 1), ('M-2', 0)", {});
  for (const IssueRow& r : kRows) {
    conn.ExecuteNative(
        "INSERT INTO recordoutlist (AutoID, cvouchtype, cbustype, ccode, ddate, cvencode, cinvcode, cfree1, "
        "cfree2, iquantity, isquantity, iunitcost) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'x', ?, ?, ?)",
        {Variant(r.autoId), Variant(std::string(r.vouchType)), Variant(std::string(r.busType)),
         Variant("CK-" + std::to_string(r.autoId)), Variant(std::string(r.ddate)), Opt(r.vendor),
         Variant(std::string(r.cinvcode)), Opt(r.cfree1), Variant(r.iquantity), Opt(r.isquantity),
         Opt(r.iunitcost)});
  }
}

// A line's sums as one text: issued returned settled open value | aging | rows over.
std::string Said(const BalanceSums& s) {
  auto n = [](double v) {
    std::string t = std::to_string(v);
    t.erase(t.find_last_not_of('0') + 1);
    if (t.back() == '.') t.pop_back();
    return t == "-0" ? "0" : t;
  };
  return n(s.issued) + " " + n(s.returned) + " " + n(s.settled) + " " + n(s.open) + " " + n(s.openValue) +
         " | " + n(s.aging[0]) + " " + n(s.aging[1]) + " " + n(s.aging[2]) + " " + n(s.aging[3]) + " | " +
         n(s.agingValue[0]) + " " + n(s.agingValue[1]) + " " + n(s.agingValue[2]) + " " + n(s.agingValue[3]) +
         " | " + std::to_string(s.rows) + " " + std::to_string(s.overSettled);
}

std::string Key(const std::optional<std::string>& vendor, const std::string& code, const FreeTexts& cfree) {
  return vendor.value_or("-") + "/" + code + "/" + cfree[0].value_or("-");
}

class Ledger : public testing::TestWithParam<Backend> {};

TEST_P(Ledger, LinesAndTotalsOfTheHandComputedRows) {
  TestDatabase db(GetParam());
  auto conn = db.Open();
  Fill(*conn);
  const Balance b = ReadBalance(*conn, {"", "", "2026-06-30"});
  std::vector<std::string> lines;
  for (const BalanceLine& l : b.lines)
    lines.push_back(Key(l.vendor, l.cinvcode, l.cfree) + ": " + Said(l.sums));
  const std::vector<std::string> expected = {
      "-/M-2/-: 2 0 0 2 2 | 2 0 0 0 | 2 0 0 0 | 1 0",
      // Rows 5 and 6: a Null and an empty item are one; row 6 is over-settled and counted as it stands.
      "V1/M-1/-: 10 0 5 5 5 | 0 0 7 -2 | 0 0 7 -2 | 2 1",
      "V1/M-1/blue: 8 0 8 0 0 | 0 0 0 0 | 0 0 0 0 | 1 0",
      // 10 + 20 issued, 5 returned, 4 - 2 settled; 30 days old is 0-30, 31 and 60 are 31-60.
      "V1/M-1/red: 30 5 2 23 26 | 6 17 0 0 | 12 14 0 0 | 3 0",
      // M-2 is configured with no free item: row 7's "red" does not split it.
      "V1/M-2/-: 4 0 0 4 0 | 4 0 0 0 | 0 0 0 0 | 1 0",
      "V2/M-2/-: 6 0 1 5 50 | 0 0 0 5 | 0 0 0 50 | 1 0",
  };
  EXPECT_EQ(lines, expected);
  ASSERT_EQ(b.vendors.size(), 3u);
  EXPECT_FALSE(b.vendors[0].vendor);
  EXPECT_EQ(Said(b.vendors[1].sums), "52 5 15 32 31 | 10 17 7 -2 | 12 14 7 -2 | 7 1");
  EXPECT_EQ(Said(b.vendors[2].sums), "6 0 1 5 50 | 0 0 0 5 | 0 0 0 50 | 1 0");
  EXPECT_EQ(Said(b.total), "60 5 16 39 83 | 12 17 7 3 | 14 14 7 48 | 9 1");
}

TEST_P(Ledger, TheFiltersAndTheAsOfDateChooseTheRows) {
  TestDatabase db(GetParam());
  auto conn = db.Open();
  Fill(*conn);
  struct Case {
    BalanceFilter filter;
    std::string total;
  };
  const Case cases[] = {
      {{"V2", "", "2026-06-30"}, "6 0 1 5 50 | 0 0 0 5 | 0 0 0 50 | 1 0"},
      {{"V1", "M-2", "2026-06-30"}, "4 0 0 4 0 | 4 0 0 0 | 0 0 0 0 | 1 0"},
      {{"", "M-9", "2026-06-30"}, "0 0 0 0 0 | 0 0 0 0 | 0 0 0 0 | 0 0"},
      // A day later every row is a day older: row 1 (31), 3 (61), 5 (91) move up a bucket; row 9 joins.
      {{"V1", "M-1", "2026-07-01"}, "148 5 15 128 131 | 100 26 -3 5 | 100 32 -6 5 | 7 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.vendor + " " + c.filter.cinvcode + " " + c.filter.asOf);
    EXPECT_EQ(Said(ReadBalance(*conn, c.filter).total), c.total);
  }
}

TEST_P(Ledger, TheIssueRowsOfALineSumToIt) {
  TestDatabase db(GetParam());
  auto conn = db.Open();
  Fill(*conn);
  const BalanceFilter filter{"", "", "2026-06-30"};
  const Balance b = ReadBalance(*conn, filter);
  const std::vector<BalanceRow> rows = ReadBalanceRows(*conn, filter);
  ASSERT_EQ(rows.size(), 9u);
  std::map<std::string, BalanceSums> sums;
  for (const BalanceRow& r : rows) {
    FreeTexts configured{};
    if (r.cinvcode == "M-1") configured[0] = r.cfree[0];
    EXPECT_EQ(r.lineFree, configured) << r.autoId;
    BalanceSums& s = sums[Key(r.vendor, r.cinvcode, r.lineFree)];
    s.issued += std::max(r.iquantity, 0.0);
    s.returned += std::max(-r.iquantity, 0.0);
    s.settled += r.isquantity;
    s.open += r.open;
    s.openValue += r.openValue;
    s.aging[static_cast<size_t>(r.bucket)] += r.open;
    s.agingValue[static_cast<size_t>(r.bucket)] += r.openValue;
    s.rows += 1;
    s.overSettled += r.overSettled ? 1 : 0;
  }
  ASSERT_EQ(sums.size(), b.lines.size());
  for (const BalanceLine& l : b.lines) {
    SCOPED_TRACE(Key(l.vendor, l.cinvcode, l.cfree));
    EXPECT_EQ(Said(sums[Key(l.vendor, l.cinvcode, l.cfree)]), Said(l.sums));
  }
  const std::map<int32_t, std::pair<int32_t, int32_t>> ages = {{1, {30, 0}}, {2, {31, 1}}, {3, {60, 1}},
                                                               {4, {61, 2}}, {5, {90, 2}}, {6, {91, 3}}};
  for (const BalanceRow& r : rows) {
    if (!ages.count(r.autoId)) continue;
    EXPECT_EQ(std::make_pair(r.age, r.bucket), ages.at(r.autoId)) << r.autoId;
    EXPECT_EQ(r.overSettled, r.autoId == 6) << r.autoId;
  }
}

// A demo database settled from nothing by the host's run, one receipt then released: each line's
// settled quantity is the journal's net over the line's rows, and the rows name the receipts that hold
// them.
TEST_P(Ledger, TheSettledColumnIsTheJournalsNet) {
  auto db = DemoDatabase(GetParam(), {3, 7});
  data::ConnectionRef conn = db->Open();
  conn->ExecuteNative("UPDATE recordoutlist SET isquantity = NULL", {});
  const std::vector<ReceiptRow> receipts = SelectReceipts(*conn, {}, "", false);
  const std::vector<std::string> said = SettleAll(conn, receipts);
  int64_t released = 0;
  for (size_t i = 0; i < said.size() && released == 0; ++i)
    if (Applied(said[i])) released = receipts[i].id;
  ASSERT_NE(released, 0);
  {
    RunRequest reverse = Apply();
    reverse.reverse = true;
    SettlementRun run(conn, reverse, 1);
    ASSERT_TRUE(run.Settle(*FindReceipt(*conn, released)).applied);
  }
  const BalanceFilter filter{"", "", "2099-12-31"};
  const Balance b = ReadBalance(*conn, filter);
  std::map<std::string, double> net;
  {
    auto r = conn->QueryNative(
        "SELECT coalesce(o.cvencode, '-'), o.cinvcode, sum(s.quantity) FROM settlements s JOIN recordoutlist "
        "o "
        "ON o.AutoID = s.AutoID GROUP BY o.cvencode, o.cinvcode",
        {});
    while (r->Next())
      net[std::string(r->GetText(0)) + "/" + std::string(r->GetText(1))] = StoredValue(r->GetDouble(2));
  }
  std::map<std::string, double> settled;
  double total = 0;
  for (const BalanceLine& l : b.lines) {
    settled[l.vendor.value_or("-") + "/" + l.cinvcode] += l.sums.settled;
    total += l.sums.settled;
  }
  for (auto& [key, value] : settled) value = StoredValue(value);
  for (auto it = net.begin(); it != net.end();) it = it->second == 0 ? net.erase(it) : std::next(it);
  for (auto it = settled.begin(); it != settled.end();)
    it = it->second == 0 ? settled.erase(it) : std::next(it);
  EXPECT_FALSE(net.empty());
  EXPECT_EQ(settled, net);
  EXPECT_EQ(b.total.settled, StoredValue(total));

  // Each row's holders are the journal's receipts with a net quantity, the released one never.
  for (const BalanceRow& r : ReadBalanceRows(*conn, filter)) {
    double held = 0;
    for (const SettlingReceipt& s : r.receipts) {
      EXPECT_NE(s.receipt, released) << r.autoId;
      held += s.quantity;
    }
    EXPECT_DOUBLE_EQ(held, r.isquantity) << r.autoId;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, Ledger, testing::Values(Backend::kSqlite, Backend::kPostgres),
                         test_support::BackendParamName());

}  // namespace
}  // namespace tarnwick::host::reports

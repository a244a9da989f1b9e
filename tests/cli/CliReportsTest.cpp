// tarnwick balance and tarnwick variance, the built binary on a demo database: the three formats agree,
// the options choose, bad input is named with exit 2, and a database without the judged materials is
// brought up to date by init and then recomputed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliHarness.h"
#include "host/CsvReader.h"
#include "platform/data/SqliteConnection.h"

namespace tarnwick::cli::clitest {
namespace {

// Checks the balance and variance reports against each other, against the journal and against
// their own arithmetic. For each test the fixture builds a new demo database and applies its
// settlements, so a test may damage its copy, as the last one does by dropping a table. Reports
// are read back from stdout, JSON through ParseJson and CSV through Csv, and then compared by
// value. Wrong options and a missing database must end in exit 2 with the culprit named on stderr.
class Reports : public ::testing::Test {
 protected:
  // The settle step writes the settlements that variance reports on. A failed ASSERT here keeps
  // the test body from running on a half-built database.
  void SetUp() override {
    ASSERT_EQ(RunTarnwick({"init", db_, "--demo"}).code, 0);
    ASSERT_EQ(RunTarnwick({"settle", db_, "--apply", "-q"}).code, 1);  // the demo has refused receipts
  }
  // Must stay declared before db_, whose initialiser calls dir_.File; members are initialised in
  // order of declaration.
  TempDir dir_;
  std::string db_ = dir_.File("demo.db");
};

// Reads with the host's own CsvReader and returns each record as its field texts, the header
// included as record 0.
std::vector<std::vector<std::string>> Csv(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  host::CsvReader reader(text);
  for (host::CsvRecord r; reader.Next(r);) {
    records.emplace_back();
    for (const host::CsvField& f : r.fields) records.back().push_back(f.text);
  }
  return records;
}

TEST_F(Reports, BalanceJsonCsvAndTableAgree) {
  const RunResult json = RunTarnwick({"balance", db_, "--as-of", "2026-04-30", "--format", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  // Cuts the line end off before parsing.
  const Json b = ParseJson(json.out.substr(0, json.out.size() - 1));
  EXPECT_EQ(Keys(b), (std::vector<std::string>{"as_of", "lines", "vendors", "total"}));
  ASSERT_FALSE(b["lines"].empty());
  EXPECT_EQ(Keys(b["lines"][0]),
            (std::vector<std::string>{"vendor", "cinvcode", "cfree", "issued", "returned", "settled", "open",
                                      "open_value", "aging", "aging_value", "rows", "over_settled"}));
  EXPECT_EQ(Keys(b["total"]["aging"]), (std::vector<std::string>{"0-30", "31-60", "61-90", "91+"}));
  // Two independent sums over the lines, the open quantities and their age buckets, must both
  // arrive at the reported total.
  double open = 0, aged = 0;
  for (const Json& l : b["lines"]) {
    open += l["open"].get<double>();
    // The tolerance is 1e-9 for one line and 1e-6 for the sums below, where rounding errors add
    // up.
    EXPECT_NEAR(l["open"].get<double>(),
                l["issued"].get<double>() - l["returned"].get<double>() - l["settled"].get<double>(), 1e-9);
    for (const auto& [bucket, q] : l["aging"].items()) aged += q.get<double>();
  }
  EXPECT_NEAR(open, b["total"]["open"].get<double>(), 1e-6);
  EXPECT_NEAR(aged, open, 1e-6);

  const RunResult csv = RunTarnwick({"balance", db_, "--as-of", "2026-04-30", "--format", "csv"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  const auto records = Csv(csv.out);
  // One header, the lines, one total for each vendor and the grand total: 5 lines and 2 vendors
  // would make 9 records.
  ASSERT_EQ(records.size(), 1 + b["lines"].size() + b["vendors"].size() + 1);
  EXPECT_EQ(records.back()[0], "total");
  // Field 17, counted from 0, is the open quantity. The comparison is exact, so the CSV text must
  // carry enough digits to give the same double as the JSON.
  EXPECT_EQ(std::stod(records.back()[17]), b["total"]["open"].get<double>());

  // Without --format the report is a table. The language is fixed because the texts searched for
  // are English.
  const RunResult table = RunTarnwick({"balance", db_, "--as-of", "2026-04-30", "--lang", "en-US"});
  ASSERT_EQ(table.code, 0) << table.err;
  EXPECT_NE(table.out.find("Vendor total"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("0-30"), std::string::npos);

  // --vendor narrows to that vendor's lines and total.
  const RunResult one =
      RunTarnwick({"balance", db_, "--as-of", "2026-04-30", "--vendor", "V002", "--format", "json"});
  const Json v = ParseJson(one.out.substr(0, one.out.size() - 1));
  // The loop below would also pass with no lines at all; this count shows that the vendor was
  // found.
  ASSERT_EQ(v["vendors"].size(), 1u);
  for (const Json& l : v["lines"]) EXPECT_EQ(l["vendor"], "V002");
}

TEST_F(Reports, VarianceLinesMatchTheJudgedMaterialsAndTheSummaryPutsOverrunsFirst) {
  const RunResult json = RunTarnwick({"variance", db_, "--format", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  const Json v = ParseJson(json.out.substr(0, json.out.size() - 1));
  ASSERT_FALSE(v["lines"].empty());
  EXPECT_EQ(Keys(v["lines"][0]),
            (std::vector<std::string>{"receipt", "ccode", "ddate", "vendor", "index", "cinvcode", "cfree",
                                      "standard", "settled", "difference", "percent", "amount",
                                      "settled_amount", "tolerance", "beyond", "recomputed"}));
  // Counted straight from the table, so variance must report one line for each judged material,
  // neither dropping nor repeating any.
  const double judged = QueryNumber(db_, "SELECT count(*) FROM settlement_materials");
  EXPECT_EQ(static_cast<double>(v["lines"].size()), judged);
  // Compares neighbours, so overruns may be equal but never rise; a summary of fewer than two
  // entries passes.
  for (size_t i = 1; i < v["summary"].size(); ++i)
    EXPECT_GE(v["summary"][i - 1]["overrun"].get<double>(), v["summary"][i]["overrun"].get<double>());

  const RunResult csv = RunTarnwick({"variance", db_, "--format", "csv", "--vendor", "V001"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  for (const auto& r : Csv(csv.out)) {
    // The header row, which starts with "kind", holds a column name where the others hold the
    // vendor.
    if (r[0] != "kind") {
      EXPECT_EQ(r[4], "V001");
    }
  }
  // A start date later than the demo's receipts must still give valid JSON with an empty result,
  // not an error.
  const RunResult none = RunTarnwick({"variance", db_, "--format", "json", "--from", "2099-01-01"});
  EXPECT_EQ(ParseJson(none.out.substr(0, none.out.size() - 1))["lines"].size(), 0u);
}

TEST_F(Reports, BadInputIsNamed) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  // 2026-02-30 has the right form but is no day of the calendar, so a check of the form alone
  // would let it through.
  const Case cases[] = {
      {{"balance", db_, "--as-of", "2026-02-30"}, "--as-of '2026-02-30' is no date"},
      {{"variance", db_, "--from", "yesterday"}, "--from 'yesterday' is no date"},
      {{"variance", db_, "--period", "13"}, "--period"},
      {{"balance", dir_.File("missing.db")}, "missing.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const RunResult r = RunTarnwick(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

// A journal written before the judged materials: the table is gone; variance asks for init, and after
// it the older settlements are computed again and marked so, with the same quantities.
TEST_F(Reports, ASettlementWithoutJudgedMaterialsIsRecomputedAndMarked) {
  // Taken before the table is dropped, as the reference for the recomputed report.
  const Json judged = ParseJson(RunTarnwick({"variance", db_, "--format", "json"}).out);
  {
    // Only the judged materials go; the settlements themselves stay. The block closes the
    // connection before the binary opens the file.
    auto conn = data::SqliteConnection::Open(db_);
    conn->ExecuteNative("DROP TABLE settlement_materials", {});
  }
  const RunResult old = RunTarnwick({"variance", db_});
  EXPECT_EQ(old.code, 2);
  EXPECT_NE(old.err.find("tarnwick init"), std::string::npos) << old.err;
  // Run without --demo on an existing database, init must restore the table and keep the
  // settlements.
  ASSERT_EQ(RunTarnwick({"init", db_}).code, 0);
  const RunResult again = RunTarnwick({"variance", db_, "--format", "json"});
  ASSERT_EQ(again.code, 0) << again.err;
  const Json recomputed = ParseJson(again.out);
  // Has to stop the test on a mismatch, because the loop indexes both arrays by the same i.
  ASSERT_EQ(recomputed["lines"].size(), judged["lines"].size());
  for (size_t i = 0; i < judged["lines"].size(); ++i) {
    // Copies, so that the one field meant to differ can be erased. The rest is compared whole and
    // exactly, and by position, so recomputing must also keep the order of the lines.
    Json a = judged["lines"][i], b = recomputed["lines"][i];
    EXPECT_FALSE(a["recomputed"].get<bool>());
    EXPECT_TRUE(b["recomputed"].get<bool>());
    a.erase("recomputed");
    b.erase("recomputed");
    EXPECT_EQ(a, b) << i;
  }
}

}  // namespace
}  // namespace tarnwick::cli::clitest

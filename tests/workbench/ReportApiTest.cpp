// GET /api/balance, /api/balance/rows and /api/variance on both engines: behind the login as every
// other call, the command line's JSON and CSV, the parameters checked, and a save through the
// workbench seen by the variance as the component judged it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "WorkbenchFixture.h"
#include "host/Database.h"
#include "host/reports/MaterialLedger.h"
#include "workbench/ReportCsv.h"
#include "workbench/ReportJson.h"

namespace tarnwick::workbench::testing {
namespace {

using nlohmann::json;

// No accounts are set, so the server runs in code mode and Call is let in by the bearer token that
// SetUp gives the client.
class ReportApiTest : public WorkbenchFixture {};

TEST_P(ReportApiTest, TheBalanceIsTheCommandLinesAndNeedsTheLogin) {
  // This client carries neither token nor cookie, so each report must answer 401. The refusal is
  // JSON even where CSV was asked for, because the login check comes before the report.
  httplib::Client plain("127.0.0.1", Port());
  for (const char* path : {"/api/balance", "/api/balance/rows?vendor=V001", "/api/variance",
                           "/api/balance?format=csv", "/api/variance?format=csv"}) {
    auto r = plain.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401) << path;
    EXPECT_EQ(json::parse(r->body)["mode"], "code") << path;
  }
  const Reply balance = Call("GET", "/api/balance?as_of=2026-04-30&vendor=V001", "");
  ASSERT_EQ(balance.status, 200) << balance.body.dump();
  const data::ConnectionRef conn = host::OpenDatabase(Database(), true);
  // The expected report is written out and parsed again, so both sides of the comparison have been
  // through JSON text. It is read straight from the database with the same vendor and date as the
  // request.
  const json expected =
      json::parse(BalanceJson(host::reports::ReadBalance(*conn, {"V001", "", "2026-04-30"})).dump());
  EXPECT_EQ(balance.body, expected);
  // The spelling as-of is accepted as well as as_of and gives the same report.
  EXPECT_EQ(Call("GET", "/api/balance?as-of=2026-04-30&vendor=V001", "").body, expected);

  const Reply rows = Call("GET", "/api/balance/rows?as_of=2026-04-30&vendor=V001&material=M-1002", "");
  ASSERT_EQ(rows.status, 200);
  // The open quantities of the rows behind M-1002 must add up to the open quantity on that
  // material's balance line.
  double open = 0;
  for (const json& r : rows.body["rows"]) open += r["open"].get<double>();
  // Without this flag the test would pass when no line for M-1002 came back, as the comparison in
  // the loop would never run.
  bool found = false;
  for (const json& l : balance.body["lines"]) {
    if (l["cinvcode"] == "M-1002") {
      found = true;
      EXPECT_DOUBLE_EQ(open, l["open"].get<double>());
    }
  }
  EXPECT_TRUE(found) << balance.body.dump();
  EXPECT_FALSE(rows.body["rows"].empty());
}

// format=csv answers the file the command line's --format csv writes, under a name to save it as.
TEST_P(ReportApiTest, TheCsvIsTheCommandLinesFile) {
  // Receipt 1 is spread and saved first so that the variance has a line to write; before a save it
  // is empty.
  const std::string pick = Open(1);
  ASSERT_EQ(Post("/api/sessions/" + pick + "/spread").status, 200);
  ASSERT_EQ(Post("/api/sessions/" + pick + "/save").status, 200);
  const data::ConnectionRef conn = host::OpenDatabase(Database(), true);
  // The expected files are written by the CSV functions themselves from a direct read of the same
  // database, then compared byte for byte with the answers.
  std::ostringstream balance, variance;
  WriteBalanceCsv(balance, host::reports::ReadBalance(*conn, {"V001", "", "2026-04-30"}), {});
  WriteVarianceCsv(variance, host::reports::ReadVariance(conn, {}), {});
  struct Case {
    const char* path;
    std::string file, body;
  };
  // The balance's file name carries its as_of date, while the variance, asked for without dates,
  // is plain variance.csv.
  const Case cases[] = {
      {"/api/balance?as_of=2026-04-30&vendor=V001&format=csv", "balance-2026-04-30.csv", balance.str()},
      {"/api/variance?format=csv", "variance.csv", variance.str()},
  };
  for (const Case& c : cases) {
    // Call parses each answer as JSON and would report a failure on CSV, so the request goes
    // through Raw().
    auto r = Raw().Get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, 200) << c.path << ": " << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/csv; charset=utf-8") << c.path;
    EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"" + c.file + "\"")
        << c.path;
    EXPECT_EQ(r->body, c.body) << c.path;
    // A header and at least one record, each ended by CRLF.
    EXPECT_EQ(r->body.substr(0, 5), "kind,") << c.path;
    EXPECT_GE(std::count(r->body.begin(), r->body.end(), '\n'), 2) << c.path;
    EXPECT_EQ(r->body.substr(r->body.size() - 2), "\r\n") << c.path;
  }
  // The leading CRLF ties the match to the start of a record after the header, so a line record
  // must be there and not just the column names.
  EXPECT_NE(variance.str().find("\r\nline,1,"), std::string::npos) << variance.str();
}

TEST_P(ReportApiTest, ABadParameterIsNamed) {
  struct Case {
    const char* path;
    const char* error;
  };
  // A date must exist as well as have the right form: 30 February and month 13 are refused. A
  // parameter given twice is refused under its own name even when both values would do, and
  // /api/balance/rows without any parameter gets the general "bad request".
  const Case cases[] = {
      {"/api/balance?as_of=2026-02-30", "bad as_of"},
      {"/api/balance?as_of=2026-04-30&as_of=2026-05-01", "bad as_of"},
      {"/api/balance/rows", "bad request"},
      {"/api/variance?period=0", "bad period"},
      {"/api/variance?period=x", "bad period"},
      {"/api/variance?from=yesterday", "bad from"},
      {"/api/variance?to=2026-13-01", "bad to"},
      {"/api/balance?format=xml", "bad format"},
      {"/api/variance?format=csv&format=json", "bad format"},
  };
  for (const Case& c : cases) {
    const Reply r = Call("GET", c.path, "");
    EXPECT_EQ(r.status, 400) << c.path;
    EXPECT_EQ(r.body["error"], c.error) << c.path << ": " << r.body.dump();
  }
}

TEST_P(ReportApiTest, AReceiptSavedOnTheWorkbenchIsInTheVarianceAsJudged) {
  // The demo data alone gives no variance lines, so whatever is listed below comes from the save
  // in this test.
  EXPECT_EQ(Call("GET", "/api/variance", "").body["lines"].size(), 0u);
  const std::string sid = Open(1);
  ASSERT_EQ(Post("/api/sessions/" + sid + "/spread").status, 200);
  const Reply saved = Post("/api/sessions/" + sid + "/save");
  ASSERT_EQ(saved.status, 200) << saved.body.dump();
  const Reply v = Call("GET", "/api/variance", "");
  ASSERT_EQ(v.status, 200);
  ASSERT_FALSE(v.body["lines"].empty());
  double settled = 0;
  for (const json& l : v.body["lines"]) {
    EXPECT_EQ(l["receipt"], 1);
    // The figures must be those stored at the save, not ones worked out again for the report.
    EXPECT_FALSE(l["recomputed"].get<bool>());
    settled += l["settled"].get<double>();
  }
  // The settled quantities are checked against the saved settlements of receipt 1, and below the
  // number of lines against its rows in settlement_materials. Scalar returns a double, hence the
  // cast of the size.
  EXPECT_DOUBLE_EQ(settled, Scalar("SELECT sum(quantity) FROM settlements WHERE receipt_id = 1"));
  EXPECT_EQ(static_cast<double>(v.body["lines"].size()),
            Scalar("SELECT count(*) FROM settlement_materials WHERE receipt_id = 1"));
}

TARNWICK_ON_BOTH_ENGINES(ReportApiTest);

// In password mode the reports take the login's cookie; being GETs, they need no CSRF token.
class ReportApiLoginTest : public WorkbenchFixture {
 protected:
  // The accounts have to be set in the constructor: SetUp runs after it and writes them to the
  // database before the server starts.
  ReportApiLoginTest() { accounts_ = {{"ann", "ann's password"}}; }
};

// The same call is refused before the login and answered after it, because LogIn keeps the session
// cookie and Call sends it from then on.
TEST_P(ReportApiLoginTest, TheLoginsCookieIsEnough) {
  EXPECT_EQ(Call("GET", "/api/balance", "").status, 401);
  ASSERT_EQ(LogIn("ann", "ann's password").status, 200);
  EXPECT_EQ(Call("GET", "/api/whoami", "").body["operator"], "ann");
  const Reply balance = Call("GET", "/api/balance", "");
  EXPECT_EQ(balance.status, 200) << balance.body.dump();
  EXPECT_FALSE(balance.body["lines"].empty());
}

// This suite runs on SQLite only.
INSTANTIATE_TEST_SUITE_P(Engines, ReportApiLoginTest, ::testing::Values(Backend::kSqlite),
                         ::tarnwick::test_support::BackendParamName());

}  // namespace
}  // namespace tarnwick::workbench::testing

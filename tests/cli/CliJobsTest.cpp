// `settle --jobs K`: receipts of distinct vendors settled by K jobs at once give the report, the exit
// code and the journal of one job; a vendor's receipts keep their order; a busy database stops them all.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "common/TestDatabase.h"
#include "platform/data/OpenConnection.h"
#include "platform/data/SqliteConnection.h"
#include "suite/Schema.h"

namespace tarnwick::cli::clitest {
namespace {

using test_support::Backend;
using test_support::TestDatabase;

// What a settlement writes, by receipt and issue row, without the journal's own ids and times.
std::string Journal(data::Connection& conn) {
  const char* const queries[] = {
      "SELECT AutoID, isquantity FROM recordoutlist ORDER BY AutoID",
      "SELECT id, iMaterialFee FROM om_receipts ORDER BY id",
      "SELECT receipt_id, mode, materials_mode, attach_mode, period, quantity_decimals, operator, "
      "material_fee, fee_before, row_count, tolerance FROM settlement_headers ORDER BY receipt_id, id",
      "SELECT s.receipt_id, s.AutoID, s.cinvcode, s.quantity, s.amount, s.mode, s.isquantity_before "
      "FROM settlements s ORDER BY s.receipt_id, s.AutoID, s.id",
  };
  return QueriesText(conn, {std::begin(queries), std::end(queries)});
}

std::string Journal(const std::string& name) {
  return Journal(*data::OpenConnection(name, suite::SchemaNames()));
}

// The steps a run of several jobs must answer exactly as one job: apply, an apply that finds
// everything settled, a reversal, and a preview on the ones before.
const std::vector<std::vector<std::string>> kSteps = {
    {"settle", "--apply", "--format", "json", "--operator", "ops"},
    {"settle", "--apply", "--format", "json", "--operator", "ops"},
    {"settle", "--reverse", "--apply", "--format", "json", "--operator", "ops", "--where", "id % 3 = 0"},
    {"settle", "--format", "csv"},
};

std::vector<std::string> On(const std::string& db, std::vector<std::string> step, int jobs) {
  step.insert(step.begin() + 1, db);
  step.insert(step.end(), {"--jobs", std::to_string(jobs), "--busy-timeout", "60000"});
  return step;
}

TEST(Jobs, FourJobsGiveTheReportAndTheJournalOfOne) {
  TempDir dir;
  const std::string one = dir.File("one.db"), four = dir.File("four.db");
  const RunResult init = RunTarnwick({"init", one, "--demo", "--scale", "5", "--seed", "3"});
  ASSERT_EQ(init.code, 0) << init.err;
  std::filesystem::copy_file(one, four);
  for (const std::vector<std::string>& step : kSteps) {
    SCOPED_TRACE(step[1] + " " + step.back());
    const RunResult a = RunTarnwick(On(one, step, 1));
    const RunResult b = RunTarnwick(On(four, step, 4));
    ASSERT_FALSE(a.out.empty()) << a.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(Journal(one), Journal(four));
  }
  EXPECT_GT(QueryNumber(four, "SELECT count(*) FROM settlements WHERE mode = 'reverse'"), 0);

  // Each vendor's settlements were written in the run's order (date, then id), whatever the jobs did.
  auto conn = data::SqliteConnection::Open(four);
  auto r = conn->QueryNative(
      "SELECT r.cvencode, r.ddate, r.id FROM settlement_headers h JOIN om_receipts r ON r.id = h.receipt_id "
      "WHERE h.mode = 'settle' ORDER BY h.id",
      {});
  std::map<std::string, std::pair<std::string, int64_t>> last;
  int vendors = 0;
  while (r->Next()) {
    const std::string vendor(r->GetText(0));
    const std::pair<std::string, int64_t> at{std::string(r->GetText(1)), r->GetInt64(2)};
    const auto it = last.find(vendor);
    if (it == last.end()) {
      ++vendors;
    } else {
      EXPECT_LT(it->second, at) << "vendor " << vendor << ": receipt " << at.second
                                << " settled out of order";
    }
    last[vendor] = at;
  }
  EXPECT_GT(vendors, 4);
}

// The same on the server, against one job on the file: the jobs' serializable write units meet
// each other's conflicts and run again, and the answers stay those of one job.
TEST(Jobs, EightJobsOnPostgresqlAnswerAsOneJobOnTheFile) {
  TempDir dir;
  const std::string file = dir.File("one.db");
  TestDatabase server(Backend::kPostgres);
  for (const std::string& db : {file, server.Name()}) {
    const RunResult init = RunTarnwick({"init", db, "--demo", "--scale", "5", "--seed", "3"});
    ASSERT_EQ(init.code, 0) << init.err;
  }
  for (const std::vector<std::string>& step : {kSteps[0], kSteps[2]}) {
    SCOPED_TRACE(step[1] + " " + step.back());
    const RunResult a = RunTarnwick(On(file, step, 1));
    const RunResult b = RunTarnwick(On(server.Name(), step, 8));
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(Journal(file), Journal(server.Name()));
  }
}

// Another session holds the write lock: every job stops, nothing is written, exit code 3.
TEST(Jobs, ABusyDatabaseStopsEveryJob) {
  TempDir dir;
  const std::string db = dir.File("busy.db");
  ASSERT_EQ(RunTarnwick({"init", db, "--demo", "--scale", "3"}).code, 0);
  const std::string before = Fingerprint(db);
  auto holder = data::SqliteConnection::Open(db);
  holder->BeginTransaction(data::TransactionMode::kWrite);
  holder->ExecuteNative("UPDATE periods SET dbegin = dbegin WHERE iperiod = 1", {});
  const RunResult r = RunTarnwick({"settle", db, "--apply", "--jobs", "4", "--busy-timeout", "300",
                                   "--format", "json", "--lang", "en-US"});
  holder->RollbackTrans();
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.err.find("the run stopped at receipt"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("is locked by another session; gave up after 300 ms"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("applied: none ("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("in 4 jobs"), std::string::npos) << r.err;
  // What was reported was judged without the lock and not applied.
  EXPECT_EQ(r.out.find("\"applied\":true"), std::string::npos);
  EXPECT_TRUE(Fingerprint(db) == before);
}

}  // namespace
}  // namespace tarnwick::cli::clitest

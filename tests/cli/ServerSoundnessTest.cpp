// Several appliers on one database, and previews after applies, give the answers of one process on
// either engine: no receipt skipped or settled with another's rows, no deadlock, no lock timeout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "common/TestDatabase.h"
#include "suite/Schema.h"

namespace tarnwick::cli::clitest {
namespace {

using test_support::Backend;
using test_support::TestDatabase;

class ServerSoundness : public ::testing::TestWithParam<Backend> {};

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the journal settled, without ids and times: which receipt took how much of which row, and each
// receipt's fee.
std::string Journal(const TestDatabase& db) {
  auto conn = db.Open(suite::SchemaNames());
  return QueriesText(*conn, {"SELECT receipt_id, AutoID, quantity, amount, mode FROM settlements "
                             "ORDER BY receipt_id, AutoID, quantity",
                             "SELECT receipt_id, mode, material_fee FROM settlement_headers "
                             "ORDER BY receipt_id, mode",
                             "SELECT AutoID, isquantity FROM recordoutlist ORDER BY AutoID",
                             "SELECT id, iMaterialFee FROM om_receipts ORDER BY id"});
}

void InitDemo(const TestDatabase& db) {
  const RunResult init = RunTarnwick({"init", db.Name(), "--demo", "--scale", "10"});
  ASSERT_EQ(init.code, 0) << init.err;
}

// A preview after some receipts were applied judges every receipt as the file does.
TEST(ServerSoundness, APreviewAfterAppliesJudgesAsOnTheFile) {
  TestDatabase file(Backend::kSqlite);
  TestDatabase server(Backend::kPostgres);
  std::string previews[2];
  int i = 0;
  for (const TestDatabase* db : {&file, &server}) {
    InitDemo(*db);
    for (const char* receipt : {"1", "2", "5", "17", "40"}) {
      const RunResult r = RunTarnwick({"settle", db->Name(), "--receipt", receipt, "--apply"});
      ASSERT_LE(r.code, 1) << r.err;
    }
    const RunResult preview = RunTarnwick({"settle", db->Name(), "--format", "json"});
    ASSERT_LE(preview.code, 1) << preview.err;
    EXPECT_EQ(preview.out.find("runtime"), std::string::npos) << preview.out;
    previews[i++] = preview.out;
  }
  EXPECT_FALSE(previews[0].empty());
  EXPECT_EQ(previews[0], previews[1]);
}

// Under a sanitizer each unit runs several times slower, and seven appliers can wait longer than the
// default 5 s for the file's one write lock: a slower machine, not a lock left held.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char* kBusyTimeout = " --busy-timeout 60000";
#else
constexpr const char* kBusyTimeout = "";
#endif

// Seven appliers at once, five of one job and two of four, in several rounds: each round's journal is
// the one a single process writes, and no applier stops.
TEST_P(ServerSoundness, SevenAppliersAtOnceWriteTheJournalOfOneProcess) {
  std::string expected;
  {
    TestDatabase db(GetParam());
    InitDemo(db);
    const RunResult one = RunTarnwick({"settle", db.Name(), "--apply", "--format", "json"});
    ASSERT_LE(one.code, 1) << one.err;
    expected = Journal(db);
  }
  constexpr int kRounds = 3;
  constexpr int kProcesses = 7;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TestDatabase db(GetParam());
    InitDemo(db);
    TempDir dir;
    std::string script = "cd " + dir.path() + " || exit 1; ";
    for (int p = 0; p < kProcesses; ++p) {
      const std::string n = std::to_string(p);
      const std::string jobs = p < 5 ? "" : " --jobs 4";
      script += "(timeout 300 '" + std::string(TARNWICK_CLI) + "' settle '" + db.Name() + "' --apply" + jobs +
                kBusyTimeout + " --format json --operator op" + n + " >out" + n + " 2>err" + n +
                "; echo $? >code" + n + ") & ";
    }
    script += "wait";
    ASSERT_EQ(std::system(script.c_str()), 0);
    for (int p = 0; p < kProcesses; ++p) {
      const std::string n = std::to_string(p);
      const int code = std::atoi(FileText(dir.File("code" + n)).c_str());
      // 0 or 1: the receipts another process had settled are refused as settled already.
      EXPECT_LE(code, 1) << "process " << p << ": " << FileText(dir.File("err" + n));
    }
    EXPECT_EQ(Journal(db), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerSoundness, testing::Values(Backend::kSqlite, Backend::kPostgres),
                         test_support::BackendParamName());

}  // namespace
}  // namespace tarnwick::cli::clitest

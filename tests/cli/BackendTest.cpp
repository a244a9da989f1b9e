// The command line on a PostgreSQL server database beside the embedded file: the same answers for the
// same demo, and the failures only a server has, each named without its password and writing nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "common/TestDatabase.h"
#include "platform/data/OpenConnection.h"
#include "suite/Schema.h"

namespace tarnwick::cli::clitest {
namespace {

using test_support::Backend;
using test_support::TestDatabase;

// The rows of the tables a settlement writes, as text; the journal without its times.
std::string Fingerprint(const TestDatabase& db) {
  auto conn = db.Open(suite::SchemaNames());
  const char* const queries[] = {
      "SELECT AutoID, isquantity FROM recordoutlist ORDER BY AutoID",
      "SELECT id, iMaterialFee FROM om_receipts ORDER BY id",
      "SELECT receipt_id, AutoID, quantity, amount, mode FROM settlements ORDER BY id",
  };
  return QueriesText(*conn, {std::begin(queries), std::end(queries)});
}

// Settling every receipt and then reversing every applied one prints the same lines, exit codes and
// messages on both engines, and leaves the same rows.
TEST(BackendsAgree, SettlingAndReversingTheDemoPrintsTheSameOnBothEngines) {
  for (const char* scale : {"1", "20"}) {
    SCOPED_TRACE(std::string("scale ") + scale);
    TestDatabase file(Backend::kSqlite);
    TestDatabase server(Backend::kPostgres);
    for (const TestDatabase* db : {&file, &server}) {
      const RunResult init = RunTarnwick({"init", db->Name(), "--demo", "--scale", scale});
      ASSERT_EQ(init.code, 0) << init.err;
    }
    EXPECT_EQ(Fingerprint(file), Fingerprint(server));
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{"settle", "--apply", "--format", "json"},
          std::vector<std::string>{"settle", "--reverse", "--apply", "--format", "json"}}) {
      SCOPED_TRACE(step.size() == 4 ? "settle" : "reverse");
      RunResult results[2];
      int i = 0;
      for (const TestDatabase* db : {&file, &server}) {
        std::vector<std::string> args = step;
        args.insert(args.begin() + 1, db->Name());
        results[i++] = RunTarnwick(args);
      }
      EXPECT_FALSE(results[0].out.empty());
      EXPECT_EQ(results[0].out, results[1].out);
      EXPECT_EQ(results[0].err, results[1].err);
      EXPECT_EQ(results[0].code, results[1].code);
      EXPECT_EQ(Fingerprint(file), Fingerprint(server));
    }
  }
}

TEST(ServerCli, BadInputIsNamedWithoutThePasswordAndChangesNothing) {
  TestDatabase db(Backend::kPostgres);
  ASSERT_EQ(RunTarnwick({"init", db.Name(), "--demo"}).code, 0);
  TestDatabase empty(Backend::kPostgres);
  const std::string tcp = test_support::ServerTcpUri();
  ASSERT_FALSE(tcp.empty());
  const std::string port = tcp.substr(tcp.rfind(':') + 1, tcp.rfind('/') - tcp.rfind(':') - 1);
  const std::string freePort = std::to_string(std::stoi(port) + 1);
  TempDir dir;
  dir.Write("duplicate.csv", "AutoID,iquantity\n101,1\n1,2\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"unreachable server",
       {"settle", "postgresql://tarnwick:Hush-42@127.0.0.1:" + freePort + "/tarnwick", "--apply"},
       {"cannot connect to PostgreSQL server 127.0.0.1:" + freePort + ", database tarnwick", "refused"}},
      {"wrong password",
       {"settle", test_support::WithParameter(tcp, "password=Hush-42"), "--apply"},
       {"database tarnwick", "password authentication failed"}},
      {"no such database",
       {"show", test_support::WithParameter(test_support::ServerUri(), "dbname=nowhere"), "--receipt", "1"},
       {"database nowhere", "does not exist"}},
      {"a database without the schema",
       {"settle", test_support::WithParameter(empty.Name(), "password=Hush-42"), "--apply"},
       {"holds no Tarnwick tables", "tarnwick init", "password=***"}},
      {"a condition the server rejects",
       {"settle", db.Name(), "--apply", "--issue-where", "colour = 'red'"},
       {"--issue-where: the database rejected the condition", "column \"colour\" does not exist"}},
      {"a row the server rejects",
       {"import", db.Name(), "recordoutlist", dir.File("duplicate.csv")},
       {"duplicate.csv:3: the database rejected the row", "duplicate key"}},
  };
  const std::string fingerprint = Fingerprint(db);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunTarnwick(c.args);
    EXPECT_EQ(r.code, 2);
    for (const std::string& message : c.messages) EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Hush"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Hush"), std::string::npos) << r.out;
    EXPECT_EQ(Fingerprint(db), fingerprint) << "the database changed";
  }
}

// Row and fee values by id, Null as 0.
std::map<int32_t, double> Values(const TestDatabase& db, const char* sql) {
  std::map<int32_t, double> values;
  auto r = db.Open(suite::SchemaNames())->QueryNative(sql, {});
  while (r->Next()) values[static_cast<int32_t>(r->GetInt64(0))] = r->IsNull(1) ? 0 : r->GetDouble(1);
  return values;
}

class ConcurrentAppliers : public ::testing::TestWithParam<Backend> {};

// Several operators apply every receipt at once: no issue row ends beyond its issued quantity, no receipt
// is settled twice, and every row's and every fee's change is what the journal says.
TEST_P(ConcurrentAppliers, KeepTheJournalAndTheTablesInStep) {
  TestDatabase db(GetParam());
  ASSERT_EQ(RunTarnwick({"init", db.Name(), "--demo", "--scale", "3", "--seed", "7"}).code, 0);
  const auto rowsBefore = Values(db, "SELECT AutoID, isquantity FROM recordoutlist");
  const auto feesBefore = Values(db, "SELECT id, iMaterialFee FROM om_receipts");

  constexpr int kProcesses = 4;
  TempDir dir;
  std::string script = "cd " + dir.path() + " || exit 1; ";
  for (int i = 0; i < kProcesses; ++i) {
    script += "(timeout 120 '" + std::string(TARNWICK_CLI) + "' settle '" + db.Name() +
              "' --apply --format json --operator op" + std::to_string(i) + " >out" + std::to_string(i) +
              " 2>err" + std::to_string(i) + "; echo $? >code" + std::to_string(i) + ") & ";
  }
  script += "wait";
  ASSERT_EQ(std::system(script.c_str()), 0);
  for (int i = 0; i < kProcesses; ++i) {
    SCOPED_TRACE("process " + std::to_string(i));
    std::ifstream in(dir.File("code" + std::to_string(i)));
    int code = -1;
    in >> code;
    std::ifstream err(dir.File("err" + std::to_string(i)));
    const std::string errText((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    // 0: every receipt admissible, 1: some were not (taken by another, or short of material).
    EXPECT_TRUE(code == 0 || code == 1) << code << ": " << errText;
  }

  auto conn = db.Open(suite::SchemaNames());
  {
    auto r = conn->QueryNative(
        "SELECT count(*) FROM recordoutlist WHERE abs(coalesce(isquantity, 0)) > abs(iquantity) + 0.000001 "
        "OR coalesce(isquantity, 0) * iquantity < 0",
        {});
    r->Next();
    EXPECT_EQ(r->GetInt64(0), 0) << "rows settled beyond their issued quantity";
  }
  {
    auto r = conn->QueryNative(
        "SELECT count(*) FROM (SELECT receipt_id FROM settlement_headers WHERE mode = 'settle' GROUP BY "
        "receipt_id HAVING count(*) > 1) twice",
        {});
    r->Next();
    EXPECT_EQ(r->GetInt64(0), 0) << "receipts settled twice";
  }
  const auto rowsAfter = Values(db, "SELECT AutoID, isquantity FROM recordoutlist");
  const auto journalRows = Values(db, "SELECT AutoID, sum(quantity) FROM settlements GROUP BY AutoID");
  const auto feesAfter = Values(db, "SELECT id, iMaterialFee FROM om_receipts");
  const auto journalFees =
      Values(db, "SELECT receipt_id, sum(material_fee) FROM settlement_headers GROUP BY receipt_id");
  const auto journalAmounts =
      Values(db, "SELECT receipt_id, sum(amount) FROM settlements GROUP BY receipt_id");
  EXPECT_FALSE(journalRows.empty());
  for (const auto& [id, after] : rowsAfter) {
    const auto j = journalRows.find(id);
    EXPECT_NEAR(after - rowsBefore.at(id), j == journalRows.end() ? 0 : j->second, 1e-6)
        << "issue row " << id;
  }
  for (const auto& [id, after] : feesAfter) {
    const auto j = journalFees.find(id);
    const auto a = journalAmounts.find(id);
    const double fee = j == journalFees.end() ? 0 : j->second;
    EXPECT_NEAR(after - feesBefore.at(id), fee, 1e-6) << "receipt " << id;
    EXPECT_NEAR(fee, a == journalAmounts.end() ? 0 : a->second, 1e-6) << "receipt " << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ConcurrentAppliers, testing::Values(Backend::kSqlite, Backend::kPostgres),
                         test_support::BackendParamName());

}  // namespace
}  // namespace tarnwick::cli::clitest

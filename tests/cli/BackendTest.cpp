// The command line on a PostgreSQL server database beside the embedded file: the same answers for the
// same demo, and the failures only a server has, each named without its password and writing nothing.
#include <gtest/gtest.h>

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
  std::string text;
  const char* const queries[] = {
      "SELECT AutoID, isquantity FROM recordoutlist ORDER BY AutoID",
      "SELECT id, iMaterialFee FROM om_receipts ORDER BY id",
      "SELECT receipt_id, AutoID, quantity, amount, mode FROM settlements ORDER BY id",
  };
  for (const char* sql : queries) {
    auto r = conn->QueryNative(sql, {});
    while (r->Next()) {
      for (size_t c = 0; c < r->Columns().size(); ++c) {
        const int i = static_cast<int>(c);
        text += r->IsNull(i) ? std::string("NULL") : r->GetValue(i).ToString();
        text += c + 1 < r->Columns().size() ? "|" : "\n";
      }
    }
    text += "--\n";
  }
  return text;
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

}  // namespace
}  // namespace tarnwick::cli::clitest

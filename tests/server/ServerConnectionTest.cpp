// Tarnwick.Connection opened on either engine by the name a late-bound host gives it.
#include <gtest/gtest.h>

#include <string>

#include "common/ErrorNumberOf.h"
#include "common/TestDatabase.h"
#include "platform/automation/Error.h"
#include "server/ServerConnection.h"

namespace tarnwick::server {
namespace {

using test_support::Backend;
using test_support::TestDatabase;

class ServerConnectionOpen : public ::testing::TestWithParam<Backend> {};

TEST_P(ServerConnectionOpen, OpensTheDatabaseItIsNamedAndCreatesTheSchemaThere) {
  TestDatabase db(GetParam());
  ServerConnection conn;
  conn.Open(db.Name());
  EXPECT_EQ(conn.Dialect(),
            GetParam() == Backend::kSqlite ? data::SqlDialect::kSqlite : data::SqlDialect::kPostgres);
  conn.ExecuteNative("CREATE TABLE t (AutoID INTEGER, q REAL)", {});
  // Both engines get the same question-mark placeholders, so one statement text has to work for
  // either. The integer and the real travel as variants of different types.
  conn.ExecuteNative("INSERT INTO t VALUES (?, ?)", {automation::Variant(7), automation::Variant(2.5)});
  auto r = conn.Query("select * from t");
  ASSERT_TRUE(r->Next());
  EXPECT_EQ(r->GetValue(0), automation::Variant(7));
  // Only the second column's name is compared. PostgreSQL folds the unquoted AutoID to lower case
  // while SQLite keeps it as written.
  EXPECT_EQ(r->Columns()[1].name, "q");
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerConnectionOpen,
                         testing::Values(Backend::kSqlite, Backend::kPostgres),
                         test_support::BackendParamName());

TEST(ServerConnectionOpen, AServerThatRefusesTheLoginIsNamedWithoutThePassword) {
  const std::string tcp = test_support::ServerTcpUri();
  // This case needs a PostgreSQL server reachable over TCP, and without one it fails instead of
  // being skipped.
  ASSERT_FALSE(tcp.empty());
  ServerConnection conn;
  std::string message;
  EXPECT_EQ(test_support::ErrorNumberOf(
                [&] { conn.Open(test_support::WithParameter(tcp, "password=Hush-42")); }, &message),
            automation::errc::kDatabaseError);
  EXPECT_NE(message.find("database tarnwick"), std::string::npos) << message;
  // Searching for just the first part of the password also catches a message that shows it cut
  // short or escaped after that point.
  EXPECT_EQ(message.find("Hush"), std::string::npos) << message;
  EXPECT_FALSE(conn.IsOpen());
}

}  // namespace
}  // namespace tarnwick::server

// Units of work on both back ends: two sessions on one database, one writing, one reading, as two
// operators' processes do. SQLite takes its write lock when a write unit begins; the server locks the
// rows a unit writes, so there a second writer waits at the row both write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "common/TestDatabase.h"
#include "platform/automation/Error.h"
#include "platform/automation/Variant.h"
#include "platform/data/SqliteConnection.h"

namespace tarnwick::data {
namespace {

using automation::Error;
using automation::Variant;
using std::chrono::milliseconds;
namespace errc = automation::errc;

using test_support::Backend;

class TwoSessions : public ::testing::TestWithParam<Backend> {
 protected:
  TwoSessions() : db_(GetParam()) {}
  bool Postgres() const { return GetParam() == Backend::kPostgres; }

  void SetUp() override {
    writer = db_.Open();
    writer->ExecuteNative(
        std::string("CREATE TABLE stock (id INTEGER PRIMARY KEY, code TEXT, qty ") + db_.DoubleType() + ")",
        {});
    writer->ExecuteNative("CREATE INDEX ix_stock_code ON stock (code)", {});
    writer->ExecuteNative("INSERT INTO stock VALUES (1, 'A', 10), (2, 'B', 20)", {});
    reader = db_.Open();
  }
  void TearDown() override {
    writer.reset();
    reader.reset();
  }

  static double Qty(Connection& conn, int id) {
    auto r = conn.QueryNative("SELECT qty FROM stock WHERE id = ?", {Variant(id)});
    return r->Next() ? r->GetDouble(0) : -1;
  }
  static int32_t ErrorNumber(const std::function<void()>& call) {
    try {
      call();
    } catch (const Error& e) {
      return e.number();
    }
    return 0;
  }

  test_support::TestDatabase db_;
  ConnectionRef writer, reader;
};

TEST_P(TwoSessions, AFileDatabaseRunsInWalModeAndEveryDatabaseIsNamed) {
  if (Postgres()) {
    EXPECT_NE(reader->DatabaseName().find("database tarnwick"), std::string::npos) << reader->DatabaseName();
    return;
  }
  auto r = reader->QueryNative("PRAGMA journal_mode", {});
  ASSERT_TRUE(r->Next());
  EXPECT_EQ(r->GetText(0), "wal");
  EXPECT_EQ(reader->DatabaseName(), db_.Name());
}

// What the engine reads back for the session's commit durability: PRAGMA synchronous (1 NORMAL, 2 FULL)
// on SQLite, synchronous_commit on the server.
std::string DurabilityAsRead(Connection& conn, bool postgres) {
  auto r = conn.QueryNative(postgres ? "SHOW synchronous_commit" : "PRAGMA synchronous", {});
  if (!r->Next()) return "";
  return postgres ? std::string(r->GetText(0)) : std::to_string(r->GetInt64(0));
}

TEST_P(TwoSessions, TheCommitDurabilityTakesOnTheSessionAndNotInsideATransaction) {
  if (!Postgres()) {
    EXPECT_EQ(DurabilityAsRead(*writer, false), "1") << "a file commits at NORMAL by default";
  }
  const std::string serverDefault = DurabilityAsRead(*reader, Postgres());
  writer->SetCommitDurability(CommitDurability::kFull);
  EXPECT_EQ(DurabilityAsRead(*writer, Postgres()), Postgres() ? "on" : "2");
  writer->SetCommitDurability(CommitDurability::kNormal);
  EXPECT_EQ(DurabilityAsRead(*writer, Postgres()), Postgres() ? "off" : "1");
  EXPECT_EQ(DurabilityAsRead(*reader, Postgres()), serverDefault) << "another session keeps its own";

  writer->BeginTransaction(TransactionMode::kWrite);
  EXPECT_EQ(ErrorNumber([&] { writer->SetCommitDurability(CommitDurability::kFull); }),
            errc::kArgumentsWrong);
  EXPECT_EQ(DurabilityAsRead(*writer, Postgres()), Postgres() ? "off" : "1");
  writer->RollbackTrans();
  // The commits still go through at either setting.
  writer->SetCommitDurability(CommitDurability::kFull);
  writer->BeginTransaction(TransactionMode::kWrite);
  writer->ExecuteNative("UPDATE stock SET qty = 11 WHERE id = 1", {});
  writer->CommitTrans();
  EXPECT_EQ(Qty(*reader, 1), 11);
}

TEST_P(TwoSessions, ASecondWriterWaitsTheBusyTimeoutAndThenGetsABusyErrorNamingTheDatabaseAndTheWait) {
  writer->BeginTransaction(TransactionMode::kWrite);
  EXPECT_TRUE(writer->InTransaction());
  writer->ExecuteNative("UPDATE stock SET qty = 12 WHERE id = 1", {});
  reader->SetBusyTimeout(milliseconds(150));
  const auto start = std::chrono::steady_clock::now();
  try {
    reader->BeginTransaction(TransactionMode::kWrite);
    reader->ExecuteNative("UPDATE stock SET qty = 13 WHERE id = 1", {});
    ADD_FAILURE() << "the second write unit wrote while the first held the lock";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::kDatabaseBusy);
    EXPECT_NE(e.description().find(reader->DatabaseName()), std::string::npos) << e.description();
    EXPECT_NE(e.description().find("150 ms"), std::string::npos) << e.description();
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(140));
  // SQLite refused the unit at its beginning; on the server the unit is open, its failed write undone.
  EXPECT_EQ(reader->InTransaction(), Postgres());
  if (reader->InTransaction()) reader->RollbackTrans();
  writer->CommitTrans();
  reader->BeginTransaction(TransactionMode::kWrite);  // free again
  reader->RollbackTrans();
}

// A locking write unit: the rows its locking read returned stay as read until it ends (another
// session's write of them waits, and gives up at the busy timeout); on the server, a row it did not
// lock is another session's to change, and its next read sees the change.
TEST_P(TwoSessions, ALockingReadHoldsItsRowsUntilTheUnitEnds) {
  const std::string lock(LockingClause(writer->Dialect()));
  EXPECT_EQ(lock.empty(), !Postgres());
  writer->BeginTransaction(TransactionMode::kLockingWrite);
  {
    auto r = writer->QueryNative("SELECT qty FROM stock WHERE id = ?" + lock, {Variant(1)});
    ASSERT_TRUE(r->Next());
    EXPECT_EQ(r->GetDouble(0), 10);
  }
  reader->SetBusyTimeout(milliseconds(150));
  EXPECT_EQ(ErrorNumber([&] {
              reader->BeginTransaction(TransactionMode::kWrite);
              reader->ExecuteNative("UPDATE stock SET qty = 13 WHERE id = 1", {});
            }),
            errc::kDatabaseBusy);
  if (reader->InTransaction()) reader->RollbackTrans();
  if (Postgres()) {
    reader->BeginTransaction(TransactionMode::kWrite);
    reader->ExecuteNative("UPDATE stock SET qty = 21 WHERE id = 2", {});
    reader->CommitTrans();
    EXPECT_EQ(Qty(*writer, 2), 21) << "each statement reads the latest commits";
  }
  EXPECT_EQ(writer->ExecuteNative("UPDATE stock SET qty = 12 WHERE id = 1", {}), 1);
  writer->CommitTrans();
  reader->BeginTransaction(TransactionMode::kWrite);
  EXPECT_EQ(reader->ExecuteNative("UPDATE stock SET qty = 14 WHERE id = 1 AND qty = 12", {}), 1);
  reader->CommitTrans();
}

TEST_P(TwoSessions, AReadSnapshotNeitherWaitsForAWriterNorSeesWhatItCommitsLater) {
  writer->BeginTransaction(TransactionMode::kWrite);
  writer->ExecuteNative("UPDATE stock SET qty = 11 WHERE id = 1", {});
  // A reader that waited for the writer would wait the whole 20 s.
  reader->SetBusyTimeout(milliseconds(20000));
  const auto start = std::chrono::steady_clock::now();
  reader->BeginTransaction(TransactionMode::kRead);
  EXPECT_EQ(Qty(*reader, 1), 10);
  writer->CommitTrans();
  EXPECT_EQ(Qty(*reader, 1), 10) << "the snapshot moved";
  reader->CommitTrans();
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(5000));
  EXPECT_EQ(Qty(*reader, 1), 11);
}

TEST_P(TwoSessions, AShadowTableTakesWritesThatNoOtherSessionSeesAndEndsWithTheTransaction) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    EXPECT_EQ(Qty(*reader, 1), 10);  // a statement compiled against the table itself, kept by the session
    reader->BeginTransaction(TransactionMode::kRead);
    reader->ShadowTable("STOCK");  // names without regard to case
    reader->ExecuteNative("UPDATE stock SET qty = qty - 4 WHERE code = 'A'", {});
    EXPECT_EQ(Qty(*reader, 1), 6);
    {
      auto r = reader->QueryNative(
          Postgres()
              ? "SELECT count(*) FROM pg_index i JOIN pg_class t ON t.oid = i.indrelid JOIN pg_attribute a "
                "ON a.attrelid = t.oid AND a.attnum = i.indkey[0] WHERE t.relnamespace = "
                "pg_my_temp_schema() AND t.relname = 'stock' AND a.attname = 'code' AND i.indnatts = 1"
              : "SELECT count(*) FROM temp.sqlite_master WHERE name = 'ix_stock_code'",
          {});
      r->Next();
      EXPECT_EQ(r->GetInt64(0), 1) << "the index was not copied";
    }
    // The writer is not held up by the shadow's writes and does not see them.
    writer->SetBusyTimeout(milliseconds(100));
    writer->BeginTransaction(TransactionMode::kWrite);
    EXPECT_EQ(Qty(*writer, 1), 10);
    writer->RollbackTrans();
    EXPECT_EQ(ErrorNumber([&] { reader->ShadowTable("stock"); }), errc::kArgumentsWrong);
    if (commit) {
      reader->CommitTrans();
    } else {
      reader->RollbackTrans();
    }
    EXPECT_EQ(Qty(*reader, 1), 10);
    EXPECT_EQ(Qty(*writer, 1), 10);
  }
}

TEST_P(TwoSessions, BadUseOfTransactionsIsRefused) {
  EXPECT_EQ(ErrorNumber([&] { reader->ShadowTable("stock"); }), errc::kArgumentsWrong);  // no transaction
  EXPECT_EQ(ErrorNumber([&] { reader->SetBusyTimeout(milliseconds(0)); }), errc::kArgumentsWrong);
  EXPECT_EQ(ErrorNumber([&] { reader->SetBusyTimeout(milliseconds(-5)); }), errc::kArgumentsWrong);
  reader->BeginTransaction(TransactionMode::kRead);
  EXPECT_EQ(ErrorNumber([&] { reader->BeginTransaction(TransactionMode::kWrite); }), errc::kDatabaseError);
  EXPECT_EQ(ErrorNumber([&] { reader->ShadowTable("nosuch"); }), errc::kDatabaseError);
  reader->RollbackTrans();
  EXPECT_FALSE(reader->InTransaction());
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoSessions, testing::Values(Backend::kSqlite, Backend::kPostgres),
                         test_support::BackendParamName());

}  // namespace
}  // namespace tarnwick::data

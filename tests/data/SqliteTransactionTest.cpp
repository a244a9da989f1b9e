// Units of work on the embedded connection: two sessions on one database file, one writing, one
// reading, as two operators' processes do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/automation/Error.h"
#include "platform/automation/Variant.h"
#include "platform/data/SqliteConnection.h"

namespace tarnwick::data {
namespace {

using automation::Error;
using automation::Variant;
using std::chrono::milliseconds;
namespace errc = automation::errc;

class TwoSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = std::filesystem::temp_directory_path() /
            ("tarnwick_tx_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
    Remove();
    writer = SqliteConnection::Open(file_.string());
    writer->ExecuteNative("CREATE TABLE stock (id INTEGER PRIMARY KEY, code TEXT, qty REAL)", {});
    writer->ExecuteNative("CREATE INDEX ix_stock_code ON stock (code)", {});
    writer->ExecuteNative("INSERT INTO stock VALUES (1, 'A', 10), (2, 'B', 20)", {});
    reader = SqliteConnection::Open(file_.string());
  }
  void TearDown() override {
    writer.reset();
    reader.reset();
    Remove();
  }
  void Remove() {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file_.string() + suffix);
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

  std::filesystem::path file_;
  std::shared_ptr<SqliteConnection> writer, reader;
};

TEST_F(TwoSessions, AFileDatabaseRunsInWalMode) {
  auto r = reader->QueryNative("PRAGMA journal_mode", {});
  ASSERT_TRUE(r->Next());
  EXPECT_EQ(r->GetText(0), "wal");
  EXPECT_EQ(reader->DatabaseName(), file_.string());
}

TEST_F(TwoSessions, ASecondWriterWaitsTheBusyTimeoutAndThenGetsABusyErrorNamingTheFileAndTheWait) {
  writer->BeginTransaction(TransactionMode::kWrite);
  EXPECT_TRUE(writer->InTransaction());
  reader->SetBusyTimeout(milliseconds(150));
  const auto start = std::chrono::steady_clock::now();
  try {
    reader->BeginTransaction(TransactionMode::kWrite);
    ADD_FAILURE() << "the second write unit began while the first held the lock";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), errc::kDatabaseBusy);
    EXPECT_NE(e.description().find(file_.string()), std::string::npos) << e.description();
    EXPECT_NE(e.description().find("150 ms"), std::string::npos) << e.description();
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(140));
  EXPECT_FALSE(reader->InTransaction());
  writer->CommitTrans();
  reader->BeginTransaction(TransactionMode::kWrite);  // free again
  reader->RollbackTrans();
}

TEST_F(TwoSessions, AReadSnapshotNeitherWaitsForAWriterNorSeesWhatItCommitsLater) {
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

TEST_F(TwoSessions, AShadowTableTakesWritesThatNoOtherSessionSeesAndEndsWithTheTransaction) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    reader->BeginTransaction(TransactionMode::kRead);
    reader->ShadowTable("STOCK");  // names without regard to case
    reader->ExecuteNative("UPDATE stock SET qty = qty - 4 WHERE code = 'A'", {});
    EXPECT_EQ(Qty(*reader, 1), 6);
    {
      auto r =
          reader->QueryNative("SELECT count(*) FROM temp.sqlite_master WHERE name = 'ix_stock_code'", {});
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

TEST_F(TwoSessions, BadUseOfTransactionsIsRefused) {
  EXPECT_EQ(ErrorNumber([&] { reader->ShadowTable("stock"); }), errc::kArgumentsWrong);  // no transaction
  EXPECT_EQ(ErrorNumber([&] { reader->SetBusyTimeout(milliseconds(0)); }), errc::kArgumentsWrong);
  EXPECT_EQ(ErrorNumber([&] { reader->SetBusyTimeout(milliseconds(-5)); }), errc::kArgumentsWrong);
  reader->BeginTransaction(TransactionMode::kRead);
  EXPECT_EQ(ErrorNumber([&] { reader->BeginTransaction(TransactionMode::kWrite); }), errc::kDatabaseError);
  EXPECT_EQ(ErrorNumber([&] { reader->ShadowTable("nosuch"); }), errc::kDatabaseError);
  reader->RollbackTrans();
  EXPECT_FALSE(reader->InTransaction());
}

}  // namespace
}  // namespace tarnwick::data

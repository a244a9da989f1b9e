// What only the embedded connection does: types from SQLite's declared types, a reader stepping its
// statement, the statement count. The rest of the contract is in ConnectionTest.cpp, on both back ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/ConnectionFixture.h"
#include "platform/automation/Error.h"
#include "platform/automation/Variant.h"
#include "platform/data/SqliteConnection.h"

namespace tarnwick::data::test {
namespace {

namespace errc = automation::errc;

TEST(SqliteConnection, ColumnTypesAndValuesFollowTheDeclaredTypes) {
  auto conn = SqliteConnection::Open(":memory:");
  struct Case {
    const char* declared;
    Variant stored;
    FieldType type;
    Variant value;
  };
  const Case cases[] = {
      {"int", Variant(7), FieldType::Integer, Variant(7)},
      {"integer", Variant(5e9), FieldType::Integer, Variant(5e9)},  // beyond 32 bits: a double
      {"bigint", Variant(int16_t{-3}), FieldType::Integer, Variant(-3)},
      {"smallint", Variant::Null(), FieldType::Integer, Variant::Null()},
      {"bit", Variant(1), FieldType::Boolean, Variant(true)},
      {"bit", Variant(false), FieldType::Boolean, Variant(false)},
      {"real", Variant(2.5), FieldType::Double, Variant(2.5)},
      {"float", Variant(3), FieldType::Double, Variant(3.0)},
      {"numeric(18,2)", Variant(4), FieldType::Double, Variant(4.0)},
      {"money", Variant(1.25), FieldType::Double, Variant(1.25)},
      {"nvarchar(20)", Variant("中文"), FieldType::Text, Variant("中文")},
      {"varchar(10)", Variant(12), FieldType::Text, Variant("12")},
      {"text", Variant(""), FieldType::Text, Variant("")},
      {"date", Variant("2024-03-01"), FieldType::Date, Variant("2024-03-01")},
      {"datetime", Variant::DateFromText("2024-03-01 10:30:00"), FieldType::Date,
       Variant("2024-03-01 10:30:00")},
      {"", Variant(5), FieldType::Unknown, Variant(5)},
      {"", Variant(2.5), FieldType::Unknown, Variant(2.5)},
      {"", Variant("t"), FieldType::Unknown, Variant("t")},
  };
  std::string create = "create table types (";
  std::string insert = "insert into types values (";
  std::vector<Variant> params;
  for (size_t i = 0; i < std::size(cases); ++i) {
    create += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].declared;
    insert += i ? ", ?" : "?";
    params.push_back(cases[i].stored);
  }
  conn->ExecuteNative(create + ")", {});
  conn->ExecuteNative(insert + ")", params);

  auto reader = conn->QueryNative("select * from types", {});
  ASSERT_TRUE(reader->Next());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].declared) + " holding " +
                 (cases[i].stored.IsNull() ? "Null" : cases[i].stored.ToString()));
    EXPECT_EQ(reader->Columns()[i].type, cases[i].type);
    EXPECT_EQ(reader->GetValue(static_cast<int>(i)), cases[i].value);
    EXPECT_EQ(reader->IsNull(static_cast<int>(i)), cases[i].value.IsNull());
  }
  EXPECT_EQ(reader->StorageOf(0), ResultReader::Storage::Integer);
  EXPECT_EQ(reader->GetInt64(1), 5000000000);
  EXPECT_EQ(reader->StorageOf(6), ResultReader::Storage::Real);
  EXPECT_EQ(reader->GetText(10), "中文");
  // Reading a number as text leaves its storage class as it was.
  EXPECT_EQ(reader->GetText(0), "7");
  EXPECT_EQ(reader->StorageOf(0), ResultReader::Storage::Integer);
  EXPECT_FALSE(reader->Next());

  // A table made by select ... into declares "NUM" for a column of numeric affinity, here ISO dates.
  conn->Execute("select convert(int, 1) as k, c13 into #t from types");
  const List made = ReadAll(*conn->Query("select * from #t"));
  EXPECT_EQ(made.columns[0].type, FieldType::Integer);
  EXPECT_EQ(made.columns[1].type, FieldType::Unknown);
  EXPECT_EQ(made.rows.at(0).values[1], Variant("2024-03-01"));
}

TEST(SqliteConnection, ReaderGuardsItsRowAndOutlivesTheConnectionHandle) {
  auto conn = SqliteConnection::Open(":memory:");
  auto reader = conn->QueryNative("select 1 as a union all select 2", {});
  EXPECT_EQ(ErrorOf([&] { reader->GetValue(0); }).number(), errc::kNoCurrentRecord);
  conn.reset();
  ASSERT_TRUE(reader->Next());
  EXPECT_EQ(ErrorOf([&] { reader->GetValue(1); }).number(), errc::kItemNotFound);
  EXPECT_EQ(reader->GetValue(0), Variant(1));
  ASSERT_TRUE(reader->Next());
  EXPECT_EQ(reader->GetValue(0), Variant(2));
  EXPECT_FALSE(reader->Next());
  EXPECT_FALSE(reader->Next());
  EXPECT_EQ(ErrorOf([&] { reader->GetValue(0); }).number(), errc::kNoCurrentRecord);
}

TEST(SqliteConnection, TransactionsAndTheStatementCount) {
  auto conn = SqliteConnection::Open(":memory:");
  CreateRecordoutlist(*conn);
  EXPECT_EQ(conn->StatementCount(), 1);
  auto count = [&] { return ReadAll(*conn->Query("select count(*) from recordoutlist")).rows[0].values[0]; };

  conn->BeginTrans();
  InsertIssue(*conn, 1, "11", "委外发料", "2024-03-01", "V01", "M1", 1.0, 0.0, 1.0);
  conn->RollbackTrans();
  EXPECT_EQ(count(), Variant(0));
  conn->BeginTrans();
  InsertIssue(*conn, 1, "11", "委外发料", "2024-03-01", "V01", "M1", 1.0, 0.0, 1.0);
  conn->CommitTrans();
  EXPECT_EQ(count(), Variant(1));
  // create, two inserts, two counts; the transaction calls are not statements.
  EXPECT_EQ(conn->StatementCount(), 5);

  (void)ErrorOf([&] { conn->Execute("select nosuch from recordoutlist"); });  // reached SQLite: counted
  (void)ErrorOf([&] { conn->Execute("select getdate()"); });                  // refused: not counted
  EXPECT_EQ(conn->StatementCount(), 6);
}

TEST(SqliteConnection, KeptStatementsAreBoundAnewAndFollowTablesMadeAgain) {
  auto conn = SqliteConnection::Open(":memory:");
  conn->ExecuteNative("create table t (k integer primary key, v text)", {});
  const char* const insert = "insert into t (k, v) values (?, ?)";
  const int64_t before = conn->PrepareCount();
  for (int k = 1; k <= 5; ++k) conn->ExecuteNative(insert, {Variant(k), Variant("v" + std::to_string(k))});
  EXPECT_EQ(conn->PrepareCount(), before + 1) << "one compilation for five runs";

  // A failed run (a duplicate key) leaves the kept statement usable, with nothing of its values bound.
  EXPECT_EQ(ErrorOf([&] { conn->ExecuteNative(insert, {Variant(1), Variant("again")}); }).number(),
            errc::kDatabaseError);
  conn->ExecuteNative(insert, {Variant(6), Variant::Null()});
  const char* const byKey = "select v from t where k >= ? order by k";
  {
    // Two readers of one text at once each have a statement of their own.
    auto first = conn->QueryNative(byKey, {Variant(5)});
    auto second = conn->QueryNative(byKey, {Variant(2)});
    ASSERT_TRUE(first->Next() && second->Next());
    EXPECT_EQ(first->GetValue(0), Variant("v5"));
    EXPECT_EQ(second->GetValue(0), Variant("v2"));
    ASSERT_TRUE(first->Next());
    EXPECT_TRUE(first->IsNull(0));
    EXPECT_FALSE(first->Next());
    // second is left half-read: its statement goes back reset.
  }
  EXPECT_EQ(ReadAll(*conn->QueryNative(byKey, {Variant(4)})).rows.size(), 3u);

  // A table dropped and made again with other columns: the kept read-back and drop follow it.
  conn->Execute("select convert(int, k) as k, v into #t from t");
  const char* const readBack = "select * from #t";
  ASSERT_EQ(ReadAll(*conn->Query(readBack)).columns.size(), 2u);
  conn->Execute("drop table #t");
  conn->Execute("select v, convert(float, k) as x, convert(int, 7) as y into #t from t where k = 2");
  const List again = ReadAll(*conn->Query(readBack));
  ASSERT_EQ(again.columns.size(), 3u);
  EXPECT_EQ(again.columns[1].name, "x");
  EXPECT_EQ(again.columns[1].type, FieldType::Double);
  ASSERT_EQ(again.rows.size(), 1u);
  EXPECT_EQ(again.rows[0].values[1], Variant(2.0));
  EXPECT_EQ(again.rows[0].values[2], Variant(7));
  conn->Execute("drop table #t");
  EXPECT_NE(ErrorOf([&] { conn->Execute("drop table #t"); }).description().find("no such table"),
            std::string::npos);
  EXPECT_NE(ErrorOf([&] { conn->Query(readBack); }).description().find("no such table"), std::string::npos);
}

TEST(SqliteConnection, TheStatementCacheIsBounded) {
  auto conn = SqliteConnection::Open(":memory:");
  struct Case {
    size_t capacity;
    int64_t compilations;  // of the rounds below
  };
  // Three texts in turn, three rounds: they fit a cache of three, not one of two (the least recently
  // used is the next one asked for), and nothing is kept without a cache.
  const Case cases[] = {{3, 3}, {2, 9}, {0, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity));
    conn->SetStatementCacheCapacity(c.capacity);
    const int64_t before = conn->PrepareCount();
    for (int round = 0; round < 3; ++round) {
      for (int text = 1; text <= 3; ++text) {
        auto r = conn->QueryNative("select ? + " + std::to_string(text), {Variant(round)});
        ASSERT_TRUE(r->Next());
        EXPECT_EQ(r->GetValue(0), Variant(round + text));
      }
    }
    EXPECT_EQ(conn->PrepareCount() - before, c.compilations);
  }
}

}  // namespace
}  // namespace tarnwick::data::test

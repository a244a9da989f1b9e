// What only the embedded connection does: types from SQLite's declared types, a reader stepping its
// statement, the statement count. The rest of the contract is in ConnectionTest.cpp, on both back ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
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

// The reader's row in one call must give what its calls one by one give (the contract's default, run on
// a second reader of the same rows), also after a cell was read as another type.
TEST(SqliteConnection, ARowReadInOneCallIsWhatTheCallsOneByOneGive) {
  auto conn = SqliteConnection::Open(":memory:");
  conn->ExecuteNative("create table cells (i int, big integer, r real, t text, e text, b blob, n int, u)",
                      {});
  conn->ExecuteNative("insert into cells values (7, 5000000000, 2.5, '中文', '', x'6162', null, 3)", {});
  conn->ExecuteNative("insert into cells values (-1, null, 0.0, 'x', null, null, 4, 'w')", {});
  using Stored = ResultReader::StoredValue;
  const auto Same = [](const Stored& a, const Stored& b) {
    if (a.storage != b.storage) return false;
    switch (a.storage) {
      case ResultReader::Storage::Null:
        return true;
      case ResultReader::Storage::Integer:
        return a.integer == b.integer;
      case ResultReader::Storage::Real:
        return a.real == b.real;
      case ResultReader::Storage::Text:
        return a.text == b.text;
    }
    return false;
  };
  auto fast = conn->QueryNative("select * from cells order by i desc", {});
  auto plain = conn->QueryNative("select * from cells order by i desc", {});
  std::vector<Stored> a(fast->Columns().size());
  std::vector<Stored> b(a.size());
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    ASSERT_TRUE(fast->Next());
    ASSERT_TRUE(plain->Next());
    fast->ReadRow(a);
    plain->ResultReader::ReadRow(b);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(Same(a[i], b[i])) << fast->Columns()[i].name;
  }
  EXPECT_EQ(a[0].integer, -1);
  EXPECT_EQ(a[6].integer, 4);
  EXPECT_EQ(a[7].text, "w");

  // A number once read as text keeps its storage for the rest of the row, in one call as one by one;
  // a part of the row read leaves the types of the other cells as the calls would find them.
  auto again = conn->QueryNative("select * from cells order by i desc", {});
  ASSERT_TRUE(again->Next());
  EXPECT_EQ(again->GetText(0), "7");
  std::vector<Stored> part(3);
  again->ReadRow(part);
  EXPECT_EQ(part[0].storage, ResultReader::Storage::Integer);
  EXPECT_EQ(part[0].integer, 7);
  EXPECT_EQ(part[1].integer, 5000000000);
  EXPECT_EQ(again->StorageOf(3), ResultReader::Storage::Text);
  EXPECT_TRUE(again->IsNull(6));
  ASSERT_TRUE(again->Next());
  again->ReadRow(part);
  EXPECT_EQ(part[1].storage, ResultReader::Storage::Null);
  EXPECT_EQ(again->StorageOf(7), ResultReader::Storage::Text);
  EXPECT_FALSE(again->Next());
  EXPECT_EQ(ErrorOf([&] { again->ReadRow(part); }).number(), errc::kNoCurrentRecord);
  std::vector<Stored> tooMany(9);
  auto wide = conn->QueryNative("select * from cells", {});
  ASSERT_TRUE(wide->Next());
  EXPECT_EQ(ErrorOf([&] { wide->ReadRow(tooMany); }).number(), errc::kItemNotFound);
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
  EXPECT_EQ(ErrorOf([&] {
              conn->ExecuteNative(insert, {Variant(1), Variant("again")});
            }).number(),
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

// Reads a list with the fill written into its table, then with the fill deferred, and compares them cell
// by cell, Variant types included.
TEST(SqliteConnection, ADeferredFillGivesTheRowsOrderTypesAndValuesOfTheWrittenTable) {
  auto small = SqliteConnection::Open(":memory:");
  FillIssues(*small);
  auto many = SqliteConnection::Open(":memory:");
  FillManyIssues(*many, 3000);
  const std::string settleOrder = " order by bnegative desc,ddate asc,iabsneedmsquantity desc,AutoID asc";
  struct Case {
    const char* name;
    int mstype;
    const char* sWhere;
    std::string readBack;
  };
  const Case cases[] = {
      {"settlement, read back in the list order", 1, "", kReadBack + settleOrder},
      {"reversal, read back in the list order", 2, "",
       std::string(kReadBack) + " order by bnegative desc,ddate desc,iabsneedmsquantity desc,AutoID asc"},
      {"read back without an ordering", 1, "", kReadBack},
      {"read back by a key with ties", 1, "", std::string(kReadBack) + " order by ddate desc"},
      {"read back by a key in quotes and capitals", 2, "recordoutlist.cvencode=N'V01'",
       std::string(kReadBack) + " ORDER BY [iQuantity] ASC, cbustype"},
      {"a vendor's rows", 1, "recordoutlist.cvencode=N'V02'", kReadBack + settleOrder},
      {"no rows", 1, "recordoutlist.cvencode=N'nobody'", kReadBack + settleOrder},
  };
  for (SqliteConnection* conn : {small.get(), many.get()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (conn == small.get() ? " (10 rows)" : " (3000 rows)"));
      const std::string fill = ListStatement(c.mstype, 0, "2024-03-31", c.sWhere);
      conn->SetDeferredFills(false);
      const List written = BuildListReadBy(*conn, fill, c.readBack);
      conn->SetDeferredFills(true);
      const int64_t deferred = conn->DeferredReadCount();
      const List kept = BuildListReadBy(*conn, fill, c.readBack);
      EXPECT_EQ(conn->DeferredReadCount(), deferred + 1) << "the read was not answered from the fill";
      ExpectSameList(written, kept, "written", "deferred");
    }
  }
}

// A list read with the literals of its conditions bound and read as written, cell by cell, Variant types
// included: deferred and read from the fill's query, written by the fill's insert before another
// statement, and made by the fill as it stands.
TEST(SqliteConnection, BoundLiteralsGiveTheRowsOrderAndTypesOfTheLiteralText) {
  auto small = SqliteConnection::Open(":memory:");
  FillIssues(*small);
  auto many = SqliteConnection::Open(":memory:");
  FillManyIssues(*many, 3000);
  const std::string settleOrder = " order by bnegative desc,ddate asc,iabsneedmsquantity desc,AutoID asc";
  struct Case {
    const char* name;
    int mstype;
    const char* cutoff;
    const char* sWhere;
    bool rows;  // whether the small table has rows for it
  };
  const Case cases[] = {
      {"settlement", 1, "2024-03-31", "", true},
      {"reversal", 2, "2024-03-31", "", true},
      {"a vendor's rows at another cut-off", 1, "2024-03-15", "recordoutlist.cvencode=N'V02'", true},
      {"a vendor and materials, quantities compared with numbers", 2, "2024-03-31",
       "recordoutlist.cvencode=N'V01' and cinvcode in (N'M1', N'M3') and iquantity > -2.5 and iomodid <> 104",
       true},
      {"no rows", 1, "2024-03-31", "recordoutlist.cvencode=N'nobody'", false},
  };
  enum class Way { kDeferred, kWrittenBeforeAnotherStatement, kWritten };
  for (SqliteConnection* conn : {small.get(), many.get()}) {
    for (const Way way : {Way::kDeferred, Way::kWrittenBeforeAnotherStatement, Way::kWritten}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " way " + std::to_string(static_cast<int>(way)) +
                     (conn == small.get() ? " (10 rows)" : " (3000 rows)"));
        const std::string fill = ListStatement(c.mstype, 0, c.cutoff, c.sWhere);
        auto read = [&](bool bound) {
          conn->SetBoundLiterals(bound);
          conn->SetDeferredFills(way != Way::kWritten);
          conn->Execute(fill);
          if (way == Way::kWrittenBeforeAnotherStatement) {
            auto count = conn->Query("select count(*) from #omoutforsettle where bnegative = 0");
            count->Next();
          }
          List list = ReadAll(*conn->Query(kReadBack + settleOrder));
          conn->Execute(kDrop);
          return list;
        };
        const List literal = read(false);
        const int64_t deferred = conn->DeferredReadCount();
        const List bound = read(true);
        EXPECT_EQ(conn->DeferredReadCount() - deferred, way == Way::kDeferred ? 1 : 0);
        EXPECT_EQ(!literal.rows.empty(), c.rows);
        ExpectSameList(literal, bound, "as written", "bound");
      }
    }
  }
  small->SetBoundLiterals(true);
  small->SetDeferredFills(true);

  // Receipts' lists that differ only in their literals share the list's compiled statement: from the
  // third on nothing is compiled (the second still compiles the look-up of its table's name), and as
  // written only the list's read, whose text differs.
  for (const bool bound : {true, false}) {
    SCOPED_TRACE(bound ? "bound" : "as written");
    auto conn = SqliteConnection::Open(":memory:");
    FillIssues(*conn);
    conn->SetBoundLiterals(bound);
    BuildListReadBy(*conn, ListStatement(1, 0, "2024-03-31", "recordoutlist.cvencode=N'V01'"),
                    kReadBack + settleOrder);
    BuildListReadBy(*conn, ListStatement(1, 0, "2024-03-30", "recordoutlist.cvencode=N'V01'"),
                    kReadBack + settleOrder);
    const int64_t before = conn->PrepareCount();
    const List third = BuildListReadBy(
        *conn, ListStatement(1, 0, "2024-03-15", "recordoutlist.cvencode=N'V02'"), kReadBack + settleOrder);
    EXPECT_EQ(conn->PrepareCount() - before, bound ? 0 : 1);
    EXPECT_EQ(third.Ids(), std::vector<int32_t>{3});
  }
  // A statement whose bound form does not compile raises the error of its text as written.
  EXPECT_NE(ErrorOf([&] { small->Query("select AutoID from recordoutlist where nosuch = 'it''s'"); })
                .description()
                .find("no such column: nosuch"),
            std::string::npos);
  EXPECT_NE(ErrorOf([&] { small->Query("select AutoID from recordoutlist where AutoID = 'x' 'y'"); })
                .description()
                .find("near \"'y'\""),
            std::string::npos);
}

TEST(SqliteConnection, ADeferredTableIsThereForEveryOtherStatement) {
  auto conn = SqliteConnection::Open(":memory:");
  FillIssues(*conn);
  const std::string fill = ListStatement(1, 0, "2024-03-31", "");
  const std::string readBack =
      std::string(kReadBack) + " order by bnegative desc,ddate asc,iabsneedmsquantity desc";
  auto count = [&](const char* sql) { return ReadAll(*conn->Query(sql)).rows.at(0).values.at(0); };

  // Another statement reading it sees its rows, in the fill's order.
  conn->Execute(fill);
  EXPECT_EQ(count("select count(*) from #omoutforsettle"), Variant(6));
  EXPECT_EQ(ReadAll(*conn->Query(kReadBack)).Ids(), (std::vector<int32_t>{4, 9, 2, 10, 3, 1}));
  conn->Execute(kDrop);

  // A change of the issue rows after the fill does not reach the list.
  conn->Execute(fill);
  conn->ExecuteNative("update recordoutlist set isquantity = iquantity where AutoID = 10", {});
  EXPECT_EQ(ReadAll(*conn->Query(readBack)).Ids(), (std::vector<int32_t>{4, 9, 2, 10, 3, 1}));
  conn->Execute(kDrop);
  conn->ExecuteNative("update recordoutlist set isquantity = 1 where AutoID = 10", {});

  // A second fill meets the table.
  conn->Execute(fill);
  EXPECT_NE(ErrorOf([&] { conn->Execute(fill); }).description().find("already exists"), std::string::npos);
  conn->Execute(kDrop);

  // A fill before a transaction outlives its rollback; a fill inside one does not.
  conn->Execute(fill);
  conn->BeginTrans();
  conn->RollbackTrans();
  EXPECT_EQ(BuildListReadBy(*conn, "", readBack).rows.size(), 6u);
  conn->BeginTrans();
  conn->Execute(fill);
  EXPECT_EQ(ReadAll(*conn->Query(readBack)).rows.size(), 6u);
  conn->RollbackTrans();
  EXPECT_NE(ErrorOf([&] { conn->Query(kReadBack); }).description().find("no such table"), std::string::npos);

  // The session table of a fill with top is written as it stands.
  const int64_t deferred = conn->DeferredReadCount();
  EXPECT_EQ(BuildListReadBy(*conn, ListStatement(1, 3, "2024-03-31", ""), readBack).Ids(),
            (std::vector<int32_t>{4, 9, 2}));
  EXPECT_EQ(conn->DeferredReadCount(), deferred);
}

// A fill of a form filled before makes no table until something needs its rows: read and dropped, it
// changes no schema (which would make SQLite compile again what reads the session database). A change
// of the tables it reads makes its table anew, with their columns as they are now.
TEST(SqliteConnection, AFillOfAKnownFormMakesItsTableOnlyWhenItsRowsAreNeeded) {
  auto conn = SqliteConnection::Open(":memory:");
  conn->ExecuteNative("create table items (AutoID integer primary key, name nvarchar(20), qty real)", {});
  conn->ExecuteNative("insert into items values (1, 'b', 2.5), (2, 'a', 1), (3, 'c', 4)", {});
  auto version = [&] {
    return ReadAll(*conn->QueryNative("pragma session.schema_version", {})).rows.at(0).values.at(0);
  };
  auto fill = [&](const char* limit) {
    conn->Execute(std::string("select AutoID, name, qty * 2 as twice into #t from items where qty < ") +
                  limit + " order by name");
  };
  // Read by a column that no index orders: the rows come from a sort, as the read of a list's rows does.
  auto read = [&] { return ReadAll(*conn->Query("select * from #t order by twice")); };

  fill("10");
  EXPECT_EQ(read().Ids(), (std::vector<int32_t>{2, 1, 3}));
  conn->Execute("drop table #t");
  const Variant seen = version();
  for (const char* limit : {"3", "2"}) {
    fill(limit);
    const List list = read();
    conn->Execute("drop table #t");
    EXPECT_EQ(version(), seen) << "a table was made for the fill below " << limit;
    EXPECT_EQ(list.Ids(), limit[0] == '3' ? (std::vector<int32_t>{2, 1}) : (std::vector<int32_t>{2}));
    ASSERT_EQ(list.columns.size(), 3u);
    EXPECT_EQ(list.columns[1].type, FieldType::Text);
    EXPECT_EQ(list.columns[2].type, FieldType::Unknown);
  }

  // Made as the fill would have made it once another statement reads it, and kept past the commit.
  conn->BeginTrans();
  fill("3");
  EXPECT_EQ(ReadAll(*conn->Query("select name from #t")).rows.size(), 2u);
  conn->CommitTrans();
  EXPECT_EQ(read().Ids(), (std::vector<int32_t>{2, 1}));
  EXPECT_NE(ErrorOf([&] { fill("3"); }).description().find("already exists"), std::string::npos);
  conn->Execute("drop table #t");

  // Filled in a transaction that rolls back, it is gone, and the next fill fills anew.
  conn->BeginTrans();
  fill("3");
  conn->RollbackTrans();
  EXPECT_NE(ErrorOf([&] { read(); }).description().find("no such table"), std::string::npos);
  fill("10");
  EXPECT_EQ(read().Ids(), (std::vector<int32_t>{2, 1, 3}));
  conn->Execute("drop table #t");

  // The tables read changed: the fill's table gets their columns as they are now.
  conn->ExecuteNative("alter table items rename column name to label", {});
  conn->Execute("select AutoID, label, qty * 2 as twice into #t from items where qty < 3 order by label");
  const List renamed = read();
  ASSERT_EQ(renamed.columns.size(), 3u);
  EXPECT_EQ(renamed.columns[1].name, "label");
  EXPECT_EQ(renamed.Ids(), (std::vector<int32_t>{2, 1}));
  conn->Execute("drop table #t");
  conn->Execute("select * into #t from items where qty < 3 order by label");
  EXPECT_EQ(ReadAll(*conn->Query("select * from #t order by qty")).columns.size(), 3u);
  conn->Execute("drop table #t");
  conn->ExecuteNative("alter table items add column extra int", {});
  conn->Execute("select * into #t from items where qty < 3 order by label");
  EXPECT_EQ(ReadAll(*conn->Query("select count(*) from #t where extra is null")).rows.at(0).values.at(0),
            Variant(2));
  conn->Execute("drop table #t");
  conn->Execute("select * into #t from items where qty < 3 order by label");
  const List widened = ReadAll(*conn->Query("select * from #t order by qty"));
  ASSERT_EQ(widened.columns.size(), 4u);
  EXPECT_EQ(widened.columns[3].type, FieldType::Integer);
  conn->Execute("drop table #t");
}

// Outside a transaction, the list holds the rows as they were at the fill, whatever another connection
// commits before the read.
TEST(SqliteConnection, ADeferredFillReadsTheRowsOfItsMoment) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tarnwick_moment_" + std::to_string(::getpid()) + ".db");
  std::filesystem::remove(file);
  struct Remove {
    std::filesystem::path path;
    ~Remove() {
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
    }
  } cleanup{file};
  auto conn = SqliteConnection::Open(file.string());
  FillIssues(*conn);
  ReadAll(*conn->QueryNative("pragma journal_mode = wal", {}));
  auto other = SqliteConnection::Open(file.string());

  conn->Execute(ListStatement(1, 0, "2024-03-31", ""));
  other->ExecuteNative("delete from recordoutlist where AutoID = 4", {});
  const List list = ReadAll(*conn->Query(std::string(kReadBack) + " order by bnegative desc,ddate asc"));
  conn->Execute(kDrop);
  EXPECT_EQ(conn->DeferredReadCount(), 1);
  EXPECT_EQ(list.rows.size(), 6u);
  EXPECT_EQ(list.Ids().at(0), 4);
  EXPECT_EQ(BuildList(*conn, ListStatement(1, 0, "2024-03-31", "")).rows.size(), 5u);
}

TEST(SqliteConnection, ReadingIsReportedAsRowsAreHandedOut) {
  auto conn = SqliteConnection::Open(":memory:");
  conn->ExecuteNative("create table n (k integer primary key)", {});
  conn->ExecuteNative(
      "with recursive c(k) as (select 1 union all select k + 1 from c where k < 40000) insert into n select "
      "k "
      "from c",
      {});
  std::vector<int64_t> seen;
  conn->SetReadProgress([&seen](int64_t rows) { seen.push_back(rows); });
  EXPECT_EQ(ReadAll(*conn->QueryNative("select k from n order by -k", {})).rows.size(), 40000u);
  // The rows at 16,384 and 32,768, with whatever SQLite's machine reported between, in order.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 16384), 1);
  EXPECT_EQ(seen.back(), 32768);

  seen.clear();
  conn->SetReadProgress({});
  EXPECT_EQ(ReadAll(*conn->QueryNative("select k from n", {})).rows.size(), 40000u);
  EXPECT_TRUE(seen.empty());
}

TEST(SqliteConnection, AnObserverSeesEveryStatementWithTheValuesBoundToIt) {
  auto conn = SqliteConnection::Open(":memory:");
  conn->ExecuteNative("create table t (k integer, v text, r real)", {});
  std::vector<std::pair<std::string, std::string>> seen;
  conn->ObserveStatements(
      [&](std::string_view text, std::string_view expanded) { seen.emplace_back(text, expanded); });
  conn->BeginTransaction(TransactionMode::kWrite);
  conn->ExecuteNative("insert into t values (?, ?, ?)", {Variant(7), Variant("it's"), Variant(2.5)});
  conn->CommitTrans();
  // A statement whose condition literals are bound: the kept text, and the values SQLite was given.
  (void)ReadAll(*conn->Query("select v from t where k = 7 and v <> 'x'"));
  // One statement run twice: seen each time, with its values of the time.
  (void)ReadAll(*conn->QueryNative("select count(*) from t where r > ?", {Variant(1.0)}));
  (void)ReadAll(*conn->QueryNative("select count(*) from t where r > ?", {Variant::Null()}));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"BEGIN IMMEDIATE", "BEGIN IMMEDIATE"},
      {"insert into t values (?, ?, ?)", "insert into t values (7, 'it''s', 2.5)"},
      {"COMMIT", "COMMIT"},
      {"select v from t where k = ? and v <> ?", "select v from t where k = 7 and v <> 'x'"},
      {"select count(*) from t where r > ?", "select count(*) from t where r > 1.0"},
      {"select count(*) from t where r > ?", "select count(*) from t where r > NULL"},
  };
  EXPECT_EQ(seen, expected);

  conn->ObserveStatements({});
  conn->ExecuteNative("delete from t", {});
  EXPECT_EQ(seen.size(), expected.size());
}

}  // namespace
}  // namespace tarnwick::data::test

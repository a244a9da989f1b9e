// What only the server connection does: types from the server's types, `?` turned into parameters, the
// spelling of names the server folds, and the failures of a server: unreachable, a refused login, a
// missing database, a session that goes away, a concurrent transaction that wins. On the test cluster.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/ErrorNumberOf.h"
#include "common/TestDatabase.h"
#include "data/ConnectionFixture.h"
#include "platform/automation/Error.h"
#include "platform/automation/Variant.h"
#include "platform/data/DatabaseName.h"
#include "platform/data/PostgresConnection.h"

namespace tarnwick::data::test {
namespace {

namespace errc = automation::errc;
using test_support::Backend;
using test_support::TestDatabase;

std::shared_ptr<PostgresConnection> OpenServer(const TestDatabase& db) {
  return std::dynamic_pointer_cast<PostgresConnection>(db.Open());
}

TEST(PostgresConnection, ColumnTypesAndValuesFollowTheServersTypes) {
  TestDatabase db(Backend::kPostgres);
  auto conn = OpenServer(db);
  struct Case {
    const char* type;
    const char* literal;
    FieldType fieldType;
    Variant value;
  };
  const Case cases[] = {
      {"integer", "7", FieldType::Integer, Variant(7)},
      {"bigint", "5000000000", FieldType::Integer, Variant(5e9)},  // beyond 32 bits: a double
      {"smallint", "-3", FieldType::Integer, Variant(-3)},
      {"integer", "null", FieldType::Integer, Variant::Null()},
      {"boolean", "true", FieldType::Boolean, Variant(true)},
      {"boolean", "false", FieldType::Boolean, Variant(false)},
      {"double precision", "0.1", FieldType::Double, Variant(0.1)},
      {"double precision", "3", FieldType::Double, Variant(3.0)},
      {"double precision", "1e300", FieldType::Double, Variant(1e300)},
      {"numeric(18,2)", "4.25", FieldType::Double, Variant(4.25)},
      {"varchar(20)", "'中文'", FieldType::Text, Variant("中文")},
      {"text", "''", FieldType::Text, Variant("")},
      {"text", "'it''s'", FieldType::Text, Variant("it's")},
      {"date", "'2024-03-01'", FieldType::Date, Variant("2024-03-01")},
      {"timestamp(0)", "'2024-03-01 10:30:00'", FieldType::Date, Variant("2024-03-01 10:30:00")},
  };
  std::string sql = "select ";
  for (size_t i = 0; i < std::size(cases); ++i) {
    sql += (i ? ", cast(" : "cast(") + std::string(cases[i].literal) + " as " + cases[i].type + ") as c" +
           std::to_string(i);
  }
  auto reader = conn->QueryNative(sql, {});
  ASSERT_TRUE(reader->Next());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].type) + " " + cases[i].literal);
    const int c = static_cast<int>(i);
    EXPECT_EQ(reader->Columns()[i].type, cases[i].fieldType);
    EXPECT_EQ(reader->GetValue(c), cases[i].value);
    EXPECT_EQ(reader->IsNull(c), cases[i].value.IsNull());
  }
  EXPECT_EQ(reader->StorageOf(0), ResultReader::Storage::Integer);
  EXPECT_EQ(reader->GetInt64(1), 5000000000);
  EXPECT_EQ(reader->StorageOf(4), ResultReader::Storage::Integer);
  EXPECT_EQ(reader->GetText(4), "1");  // a flag reads as the number it is on SQLite
  EXPECT_EQ(reader->StorageOf(6), ResultReader::Storage::Real);
  EXPECT_EQ(reader->StorageOf(10), ResultReader::Storage::Text);
  EXPECT_EQ(reader->StorageOf(3), ResultReader::Storage::Null);
  EXPECT_FALSE(reader->Next());
  EXPECT_EQ(ErrorOf([&] { reader->GetValue(0); }).number(), errc::kNoCurrentRecord);
}

TEST(PostgresConnection, ValuesGoAsParametersAndComeBackExactly) {
  TestDatabase db(Backend::kPostgres);
  auto conn = OpenServer(db);
  conn->ExecuteNative("create table p (id integer, q double precision, t text, d text, f integer)", {});
  const double third = 1.0 / 3.0;
  // A '?' inside a literal, a quoted name or a comment is no placeholder.
  conn->ExecuteNative("insert into p (id, q, t, d, f) values (?, ?, ?, ? /* ? */, ?) -- ?",
                      {Variant(1), Variant(third), Variant("x' or '1'='1 ?"),
                       Variant::DateFromText("2024-03-01"), Variant(true)});
  conn->ExecuteNative("insert into p (id, q, t) values (?, ?, '?')", {Variant(int16_t{2}), Variant::Null()});
  EXPECT_EQ(conn->ChangedRows(), 1);
  const List list = ReadAll(*conn->QueryNative("select id, q, t, d, f from p order by id", {}));
  ASSERT_EQ(list.rows.size(), 2u);
  EXPECT_EQ(list.rows[0].values[1], Variant(third));
  EXPECT_EQ(list.rows[0].values[2], Variant("x' or '1'='1 ?"));
  EXPECT_EQ(list.rows[0].values[3], Variant("2024-03-01"));
  EXPECT_EQ(list.rows[0].values[4], Variant(1));
  EXPECT_TRUE(list.rows[1].values[1].IsNull());
  EXPECT_EQ(list.rows[1].values[2], Variant("?"));
  conn->ExecuteNative("update p set q = coalesce(q, 0) + ? where id >= ?", {Variant(0.5), Variant(1)});
  EXPECT_EQ(conn->ChangedRows(), 2);
  // A trailing separator is one statement; anything after it a second.
  conn->ExecuteNative("select 1;  ", {});
  EXPECT_EQ(ErrorOf([&] { conn->ExecuteNative("select 1; drop table p", {}); }).number(),
            errc::kArgumentsWrong);
}

TEST(PostgresConnection, ColumnNamesKeepTheirSpelling) {
  TestDatabase db(Backend::kPostgres);
  auto conn = OpenServer(db);
  conn->ExecuteNative("create table r (AutoID integer, iMaterialFee double precision, plain integer)", {});
  conn->ExecuteNative("insert into r values (1, 2, 3)", {});
  // Spelled in the statement; then from the names the connection was given; else as the server has it.
  EXPECT_EQ(ReadAll(*conn->Query("select AUTOid, 1 as bSelected from r")).columns[0].name, "AUTOid");
  EXPECT_EQ(ReadAll(*conn->Query("select AUTOid, 1 as bSelected from r")).columns[1].name, "bSelected");
  const List before = ReadAll(*conn->Query("select * from r"));
  EXPECT_EQ(before.columns[0].name, "autoid");
  conn->SetNameSpellings({"AutoID", "iMaterialFee"});
  const List after = ReadAll(*conn->Query("select * from r"));
  ASSERT_EQ(after.columns.size(), 3u);
  EXPECT_EQ(after.columns[0].name, "AutoID");
  EXPECT_EQ(after.columns[1].name, "iMaterialFee");
  EXPECT_EQ(after.columns[2].name, "plain");
}

// The server, the database and the reason are named; the password never is.
TEST(PostgresConnection, OpeningFailsNamingTheServerAndDatabaseButNotThePassword) {
  const std::string tcp = test_support::ServerTcpUri();
  ASSERT_FALSE(tcp.empty()) << "no tcp-uri of the test cluster";
  const std::string port = tcp.substr(tcp.rfind(':') + 1, tcp.rfind('/') - tcp.rfind(':') - 1);
  const std::string secret = "s3cr%65t-Pw";  // "s3cret-Pw" once decoded
  struct Case {
    const char* name;
    std::string uri;
    const char* reason;
    const char* names;
  };
  const Case cases[] = {
      {"wrong password", "postgresql://tarnwick:" + secret + "@127.0.0.1:" + port + "/tarnwick",
       "password authentication failed", "127.0.0.1"},
      {"password parameter", test_support::WithParameter(tcp, "password=" + secret),
       "password authentication failed", "database tarnwick"},
      {"unknown user", "postgresql://nobody_here:" + secret + "@127.0.0.1:" + port + "/tarnwick",
       "password authentication failed", "127.0.0.1"},
      {"missing database", test_support::WithParameter(test_support::ServerUri(), "dbname=no_such_db"),
       "does not exist", "database no_such_db"},
      // A port on which nothing listens: the test cluster's, plus one, is free while the test runs.
      {"unreachable server",
       "postgresql://tarnwick:" + secret + "@127.0.0.1:" + std::to_string(std::stoi(port) + 1) + "/tarnwick",
       "Connection refused", "127.0.0.1"},
      {"bad percent encoding", "postgresql://tarnwick:" + secret + "%zz@127.0.0.1:" + port + "/tarnwick", "",
       "server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    const int32_t number = test_support::ErrorNumberOf([&] { PostgresConnection::Open(c.uri); }, &message);
    EXPECT_EQ(number, errc::kDatabaseError);
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_NE(message.find(c.names), std::string::npos) << message;
    EXPECT_EQ(message.find("s3cr"), std::string::npos) << message;
  }
}

TEST(PostgresConnection, ThePasswordComesFromAPasswordFile) {
  const std::string tcp = test_support::ServerTcpUri();
  const std::string file = test_support::ServerPasswordFile();
  ASSERT_FALSE(tcp.empty());
  // The URI holds no password; libpq finds it in the file PGPASSFILE names.
  ASSERT_EQ(::setenv("PGPASSFILE", file.c_str(), 1), 0);
  auto conn = PostgresConnection::Open(tcp);
  ::unsetenv("PGPASSFILE");
  EXPECT_EQ(ReadAll(*conn->QueryNative("select 1 as one", {})).rows.at(0).values.at(0), Variant(1));
  EXPECT_EQ(conn->Describe().find("127.0.0.1"), std::string("server ").size());
}

TEST(PostgresConnection, ASessionThatGoesAwayMidTransactionLeavesNothingWritten) {
  TestDatabase db(Backend::kPostgres);
  auto setup = OpenServer(db);
  setup->ExecuteNative("create table w (id integer primary key, q double precision)", {});
  setup->ExecuteNative("insert into w values (1, 0)", {});

  auto writer = OpenServer(db);
  const int32_t pid =
      ReadAll(*writer->QueryNative("select pg_backend_pid()", {})).rows.at(0).values.at(0).AsInt32();
  writer->BeginTrans();
  writer->ExecuteNative("update w set q = 5 where id = 1", {});
  setup->QueryNative("select pg_terminate_backend(?)", {Variant(pid)});

  std::string message;
  EXPECT_EQ(test_support::ErrorNumberOf([&] { writer->ExecuteNative("update w set q = 6 where id = 1", {}); },
                                        &message),
            errc::kDatabaseError);
  EXPECT_NE(message.find("was lost"), std::string::npos) << message;
  EXPECT_NE(message.find(writer->Describe()), std::string::npos) << message;
  // The server discarded the transaction: the rollback has nothing to do, later calls say the same.
  writer->RollbackTrans();
  EXPECT_EQ(test_support::ErrorNumberOf([&] { writer->Query("select 1"); }), errc::kDatabaseError);
  EXPECT_EQ(ReadAll(*setup->QueryNative("select q from w", {})).rows.at(0).values.at(0), Variant(0.0));
}

// The statements of ours the server session holds prepared, by their text (read unprepared).
std::vector<std::string> HeldStatements(PostgresConnection& conn) {
  std::vector<std::string> texts;
  auto reader =
      conn.Query("select statement from pg_prepared_statements where name like 'tarnwick%' order by 1");
  while (reader->Next()) texts.emplace_back(reader->GetText(0));
  return texts;
}

// Has the server session deallocate every statement it holds, behind the connection's back.
void ForgetPreparedStatements(PostgresConnection& conn) {
  conn.ExecuteNative("deallocate all", {});
}

// The rows of a native query, from a connection that keeps it prepared and from one that prepares
// nothing, for values of every type a value is sent as: each type is a statement of its own, and each
// gives what the unprepared one gives, also when run again with other values.
TEST(PostgresConnection, KeptStatementsGiveWhatUnpreparedOnesGiveForValuesOfEveryType) {
  TestDatabase db(Backend::kPostgres);
  auto kept = OpenServer(db);
  auto plain = OpenServer(db);
  plain->SetStatementCacheCapacity(0);
  EXPECT_EQ(kept->StatementCacheCapacity(), 64u);
  kept->ExecuteNative("create table n (id integer, q integer, t text)", {});
  kept->ExecuteNative("insert into n values (1, 1, 'a'), (2, 2, 'b'), (3, 3, null)", {});
  const char* const sql = "select ? as sent, count(*) as n, coalesce(max(t), 'none') as t from n where q > ?";
  const Variant values[] = {Variant(1),          Variant(2.5),    Variant::Null(), Variant(0),
                            Variant(int16_t{2}), Variant(0.5),    Variant("2"),    Variant(true),
                            Variant(3),          Variant(-1e300), Variant::Null(), Variant(1)};
  for (size_t i = 0; i < std::size(values); ++i) {
    const Variant& value = values[i];
    SCOPED_TRACE("value " + std::to_string(i));
    const List expected = ReadAll(*plain->QueryNative(sql, {value, value}));
    const int64_t before = kept->StatementCount();
    const List got = ReadAll(*kept->QueryNative(sql, {value, value}));
    EXPECT_EQ(kept->StatementCount(), before + 1);
    ASSERT_EQ(got.rows.size(), 1u);
    ASSERT_EQ(got.columns.size(), expected.columns.size());
    for (size_t c = 0; c < got.columns.size(); ++c) {
      EXPECT_EQ(got.columns[c].name, expected.columns[c].name);
      EXPECT_EQ(got.columns[c].type, expected.columns[c].type);
      EXPECT_EQ(got.rows[0].values[c], expected.rows[0].values[c]) << got.columns[c].name;
    }
  }
  // One statement per type the values went as: int4, float8, untyped.
  const std::vector<std::string> held = HeldStatements(*kept);
  EXPECT_EQ(std::count(held.begin(), held.end(),
                       "select $1 as sent, count(*) as n, coalesce(max(t), 'none') as t "
                       "from n where q > $2"),
            3);
  EXPECT_TRUE(HeldStatements(*plain).empty());
  // A kept update gives the rows it changed.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(kept->ExecuteNative("update n set t = ? where q >= ?", {Variant("x"), Variant(2)}), 2);
    EXPECT_EQ(kept->ChangedRows(), 2);
  }
}

// Capacity 2: the statement used least recently goes from the server session, inside a transaction as
// outside, and a statement that went runs again as it should.
TEST(PostgresConnection, TheServerHoldsNoMoreStatementsThanTheCapacity) {
  TestDatabase db(Backend::kPostgres);
  auto conn = OpenServer(db);
  conn->ExecuteNative("create table b (id integer, q double precision)", {});
  conn->ExecuteNative("insert into b values (1, 10), (2, 20), (3, 30)", {});
  conn->SetStatementCacheCapacity(2);
  EXPECT_LE(HeldStatements(*conn).size(), 2u);
  const std::string a = "select sum(q) from b where id >= $1";
  const std::string bb = "select sum(q) from b where id <= $1";
  const std::string c = "select count(*) from b where id <> $1";
  auto run = [&](const std::string& text, int value) {
    std::string native = text;
    native.replace(native.find("$1"), 2, "?");
    return ReadAll(*conn->QueryNative(native, {Variant(value)})).rows.at(0).values.at(0);
  };
  for (const bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
    conn->SetStatementCacheCapacity(0);
    EXPECT_TRUE(HeldStatements(*conn).empty());
    conn->SetStatementCacheCapacity(2);
    if (inTransaction) conn->BeginTrans();
    EXPECT_EQ(run(a, 2), Variant(50.0));
    EXPECT_EQ(run(bb, 2), Variant(30.0));
    EXPECT_EQ(run(c, 2), Variant(2));
    EXPECT_EQ(HeldStatements(*conn), (std::vector<std::string>{c, bb}));
    EXPECT_EQ(run(a, 3), Variant(30.0));  // went, prepared again
    EXPECT_EQ(HeldStatements(*conn), (std::vector<std::string>{c, a}));
    EXPECT_EQ(run(c, 1), Variant(2));  // used, so a goes next
    EXPECT_EQ(run(bb, 1), Variant(10.0));
    EXPECT_EQ(HeldStatements(*conn), (std::vector<std::string>{c, bb}));
    if (inTransaction) conn->CommitTrans();
  }
}

// A statement that fails to prepare raises its own error, leaves the transaction usable and is not kept.
TEST(PostgresConnection, AStatementThatFailsToPrepareIsNotKeptAndTheTransactionGoesOn) {
  TestDatabase db(Backend::kPostgres);
  auto conn = OpenServer(db);
  conn->ExecuteNative("create table f (id integer primary key)", {});
  struct Case {
    const char* name;
    const char* sql;
    const char* message;
  };
  const Case cases[] = {
      {"syntax", "selec id from f where id = ?", "syntax error"},
      {"missing table", "select id from g where id = ?", "does not exist"},
      {"wrong type", "select id from f where id = ? and id = 'x'", "invalid input syntax"},
  };
  for (const bool inTransaction : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (inTransaction ? " in a transaction" : ""));
      conn->ExecuteNative("delete from f", {});
      if (inTransaction) conn->BeginTrans();
      conn->ExecuteNative("insert into f values (?)", {Variant(1)});
      std::string message;
      for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(test_support::ErrorNumberOf([&] { conn->QueryNative(c.sql, {Variant(1)}); }, &message),
                  errc::kDatabaseError);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
      }
      conn->ExecuteNative("insert into f values (?)", {Variant(2)});
      if (inTransaction) conn->CommitTrans();
      EXPECT_EQ(ReadAll(*conn->QueryNative("select count(*) from f", {})).rows.at(0).values.at(0),
                Variant(2));
      for (const std::string& held : HeldStatements(*conn))
        EXPECT_EQ(held.find(" id = $1"), std::string::npos);
    }
  }
  // Made now, the missing table is found.
  conn->ExecuteNative("create table g (id integer)", {});
  conn->ExecuteNative("insert into g values (1)", {});
  EXPECT_EQ(ReadAll(*conn->QueryNative(cases[1].sql, {Variant(1)})).rows.size(), 1u);
}

// A table dropped and made again with other columns: a kept `select *` gives the new columns, within the
// same call, inside a transaction as outside; so does one the session lost.
TEST(PostgresConnection, AKeptStatementFollowsATableMadeAgainWithOtherColumns) {
  TestDatabase db(Backend::kPostgres);
  auto conn = OpenServer(db);
  const char* const sql = "select * from m where id >= ? order by id";
  for (const bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
    conn->ExecuteNative("drop table if exists m", {});
    conn->ExecuteNative("create table m (id integer, a double precision)", {});
    conn->ExecuteNative("insert into m values (1, 0.5)", {});
    EXPECT_EQ(ReadAll(*conn->QueryNative(sql, {Variant(0)})).columns.size(), 2u);
    if (inTransaction) conn->BeginTrans();
    conn->ExecuteNative("drop table m", {});
    conn->ExecuteNative("create table m (id integer, b text, c integer)", {});
    conn->ExecuteNative("insert into m values (?, ?, ?)", {Variant(1), Variant("one"), Variant(7)});
    const int64_t before = conn->StatementCount();
    const List list = ReadAll(*conn->QueryNative(sql, {Variant(0)}));
    EXPECT_EQ(conn->StatementCount(), before + 1);
    ASSERT_EQ(list.columns.size(), 3u);
    EXPECT_EQ(list.columns[1].name, "b");
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.rows[0].values[1], Variant("one"));
    EXPECT_EQ(list.rows[0].values[2], Variant(7));
    // A column added: the same again.
    conn->ExecuteNative("alter table m add column d integer", {});
    EXPECT_EQ(ReadAll(*conn->QueryNative(sql, {Variant(0)})).columns.size(), 4u);
    if (inTransaction) conn->CommitTrans();
  }
  // The session forgets what it held (as a rolled-back transaction might have it): prepared again.
  ForgetPreparedStatements(*conn);
  EXPECT_EQ(ReadAll(*conn->QueryNative(sql, {Variant(1)})).rows.size(), 1u);
  conn->BeginTrans();
  ForgetPreparedStatements(*conn);
  EXPECT_EQ(ReadAll(*conn->QueryNative(sql, {Variant(1)})).rows.size(), 1u);
  conn->SetStatementCacheCapacity(1);  // the one it lets go the session no longer holds either
  const char* const count = "select count(*) from m where id >= ?";
  EXPECT_EQ(ReadAll(*conn->QueryNative(count, {Variant(1)})).rows.at(0).values.at(0), Variant(1));
  // The statement let go to make room is one the session no longer holds: its deallocation is refused.
  conn->ExecuteNative("insert into m (id) values (?)", {Variant(2)});
  ForgetPreparedStatements(*conn);
  EXPECT_EQ(ReadAll(*conn->QueryNative(count, {Variant(1)})).rows.at(0).values.at(0), Variant(2));
  conn->CommitTrans();
  EXPECT_EQ(ReadAll(*conn->QueryNative(count, {Variant(1)})).rows.at(0).values.at(0), Variant(2));
  EXPECT_EQ(HeldStatements(*conn), std::vector<std::string>{"select count(*) from m where id >= $1"});
}

// A shadow hides its table from the statements kept before it, for the rest of the transaction only.
TEST(PostgresConnection, KeptStatementsReadTheShadowOnceItIsMade) {
  TestDatabase db(Backend::kPostgres);
  auto conn = OpenServer(db);
  conn->ExecuteNative("create table h (id integer primary key, q double precision)", {});
  conn->ExecuteNative("insert into h values (1, 1)", {});
  const char* const read = "select q from h where id = ?";
  auto q = [&] { return ReadAll(*conn->QueryNative(read, {Variant(1)})).rows.at(0).values.at(0); };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    conn->BeginTransaction(TransactionMode::kRead);
    conn->Execute("select 1 as x into #before");  // the session's temporary schema is there already
    EXPECT_EQ(q(), Variant(1.0));
    conn->ShadowTable("h");
    conn->ExecuteNative("update h set q = ? where id = ?", {Variant(9.0), Variant(1)});
    EXPECT_EQ(q(), Variant(9.0));
    conn->RollbackTrans();
    EXPECT_EQ(q(), Variant(1.0));
  }
}

// Two serializable units that each read what the other writes: the second to commit loses.
// A list read inside a transaction, or outside any, with the fill written into its table and with the
// fill deferred, cell by cell, Variant types included: the query's columns are the table's.
TEST(PostgresConnection, ADeferredFillGivesTheRowsOrderTypesAndValuesOfTheWrittenTable) {
  TestDatabase smallDb(Backend::kPostgres);
  auto small = std::dynamic_pointer_cast<PostgresConnection>(smallDb.Open({"AutoID"}));
  FillIssues(*small, smallDb.DoubleType());
  TestDatabase manyDb(Backend::kPostgres);
  auto many = std::dynamic_pointer_cast<PostgresConnection>(manyDb.Open({"AutoID"}));
  FillManyIssues(*many, 3000, manyDb.DoubleType());
  const std::string settleOrder = " order by bnegative desc,ddate asc,iabsneedmsquantity desc,AutoID asc";
  struct Case {
    const char* name;
    int mstype;
    const char* sWhere;
    std::string readBack;
    std::optional<TransactionMode> mode;  // none: outside a transaction
  };
  const Case cases[] = {
      {"settlement, read back in the list order", 1, "", kReadBack + settleOrder, TransactionMode::kWrite},
      {"settlement in a snapshot", 1, "", kReadBack + settleOrder, TransactionMode::kRead},
      {"reversal, read back in the list order", 2, "",
       std::string(kReadBack) + " order by bnegative desc,ddate desc,iabsneedmsquantity desc,AutoID asc",
       TransactionMode::kWrite},
      {"read back without an ordering", 1, "", kReadBack, TransactionMode::kRead},
      {"read back by a key and the fill's order", 1, "",
       std::string(kReadBack) + " order by ddate desc, AutoID", TransactionMode::kWrite},
      {"read back by a key in brackets and capitals", 2, "recordoutlist.cvencode=N'V01'",
       std::string(kReadBack) + " ORDER BY [iQuantity] ASC, cbustype, AutoID DESC", TransactionMode::kWrite},
      {"a vendor's rows", 1, "recordoutlist.cvencode=N'V02'", kReadBack + settleOrder,
       TransactionMode::kRead},
      {"no rows", 1, "recordoutlist.cvencode=N'nobody'", kReadBack + settleOrder, TransactionMode::kWrite},
      {"settlement outside a transaction", 1, "", kReadBack + settleOrder, std::nullopt},
      {"reversal of a vendor outside a transaction", 2, "recordoutlist.cvencode=N'V01'",
       std::string(kReadBack) + " order by bnegative desc,ddate desc,iabsneedmsquantity desc,AutoID asc",
       std::nullopt},
  };
  for (PostgresConnection* conn : {small.get(), many.get()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (conn == small.get() ? " (10 rows)" : " (3000 rows)"));
      const std::string fill = ListStatement(c.mstype, 0, "2024-03-31", c.sWhere);
      conn->SetDeferredFills(false);
      if (c.mode) conn->BeginTransaction(*c.mode);
      const List written = BuildListReadBy(*conn, fill, c.readBack);
      if (c.mode) conn->CommitTrans();
      conn->SetDeferredFills(true);
      const int64_t deferred = conn->DeferredReadCount();
      if (c.mode) conn->BeginTransaction(*c.mode);
      const List kept = BuildListReadBy(*conn, fill, c.readBack);
      if (c.mode) conn->CommitTrans();
      EXPECT_EQ(conn->DeferredReadCount(), deferred + 1) << "the read was not answered from the fill";
      if (conn == small.get() && c.sWhere[0] == '\0') {
        EXPECT_FALSE(written.rows.empty());
      }
      ExpectSameList(written, kept, "written", "deferred");
    }
  }
}

// The read that followed a table's last fill goes in the next fill's round trip and answers the read
// when it is the one that comes; another read is run on its own and still gives its order.
TEST(PostgresConnection, AListTakesOneRoundTripOnceItsReadIsKnown) {
  TestDatabase db(Backend::kPostgres);
  auto conn = std::dynamic_pointer_cast<PostgresConnection>(db.Open({"AutoID"}));
  FillIssues(*conn, db.DoubleType());
  const std::string fill = ListStatement(1, 0, "2024-03-31", "");
  const std::string byList =
      std::string(kReadBack) + " order by bnegative desc,ddate asc,iabsneedmsquantity desc";
  const std::string byId = std::string(kReadBack) + " order by AutoID desc";
  conn->BeginTransaction(TransactionMode::kWrite);
  const std::vector<int32_t> listOrder = BuildListReadBy(*conn, fill, byList).Ids();
  EXPECT_EQ(listOrder, (std::vector<int32_t>{4, 9, 2, 10, 3, 1}));
  uint64_t trips = conn->RoundTrips();
  EXPECT_EQ(BuildListReadBy(*conn, fill, byList).Ids(), listOrder);
  EXPECT_EQ(conn->RoundTrips(), trips + 1) << "the fill and its read took more than one round trip";
  trips = conn->RoundTrips();
  EXPECT_EQ(BuildListReadBy(*conn, fill, byId).Ids(), (std::vector<int32_t>{10, 9, 4, 3, 2, 1}));
  EXPECT_EQ(conn->RoundTrips(), trips + 2);
  conn->RollbackTrans();
}

TEST(PostgresConnection, ADeferredTableIsThereForEveryOtherStatement) {
  TestDatabase db(Backend::kPostgres);
  auto conn = std::dynamic_pointer_cast<PostgresConnection>(db.Open({"AutoID"}));
  FillIssues(*conn, db.DoubleType());
  const std::string fill = ListStatement(1, 0, "2024-03-31", "");
  const std::string readBack =
      std::string(kReadBack) + " order by bnegative desc,ddate asc,iabsneedmsquantity desc";
  const std::vector<int32_t> listOrder{4, 9, 2, 10, 3, 1};
  auto count = [&](const char* sql) { return ReadAll(*conn->Query(sql)).rows.at(0).values.at(0); };
  conn->BeginTrans();

  // Another statement reading it sees its rows; the read that follows reads the table, in the fill's order.
  int64_t deferred = conn->DeferredReadCount();
  conn->Execute(fill);
  EXPECT_EQ(count("select count(*) from #omoutforsettle"), Variant(6));
  EXPECT_EQ(ReadAll(*conn->Query(kReadBack)).Ids(), listOrder);
  conn->Execute(kDrop);
  conn->Execute(fill);
  EXPECT_EQ(ReadAll(*conn->QueryNative("select AutoID from pg_temp.\"#omoutforsettle\" where bnegative = ?",
                                       {Variant(0)}))
                .rows.size(),
            4u);
  conn->Execute(kDrop);
  EXPECT_EQ(conn->DeferredReadCount(), deferred);

  // A change of the issue rows after the fill does not reach the list.
  conn->Execute(fill);
  conn->ExecuteNative("update recordoutlist set isquantity = iquantity where AutoID = 10", {});
  EXPECT_EQ(ReadAll(*conn->Query(readBack)).Ids(), listOrder);
  conn->Execute(kDrop);
  conn->ExecuteNative("update recordoutlist set isquantity = 1 where AutoID = 10", {});

  // A second fill meets the table, with the error the fill as it stands raises.
  conn->Execute(fill);
  const Error twice = ErrorOf([&] { conn->Execute(fill); });
  EXPECT_EQ(twice.number(), errc::kDatabaseError);
  EXPECT_NE(twice.description().find("relation \"#omoutforsettle\" already exists"), std::string::npos)
      << twice.description();
  conn->Execute(kDrop);
  // The drop of a table never made leaves none behind to drop.
  conn->Execute(fill);
  conn->Execute(kDrop);
  EXPECT_NE(ErrorOf([&] { conn->Execute(kDrop); }).description().find("does not exist"), std::string::npos);

  // A fill in a rolled-back transaction is gone; one read in a committed transaction outlives it.
  conn->Execute(fill);
  EXPECT_EQ(ReadAll(*conn->Query(readBack)).Ids(), listOrder);
  conn->RollbackTrans();
  EXPECT_NE(ErrorOf([&] { conn->Query(kReadBack); }).description().find("does not exist"), std::string::npos);
  conn->BeginTransaction(TransactionMode::kRead);
  conn->Execute(fill);
  EXPECT_EQ(ReadAll(*conn->Query(readBack)).Ids(), listOrder);
  conn->CommitTrans();
  deferred = conn->DeferredReadCount();
  EXPECT_EQ(BuildListReadBy(*conn, "", readBack).Ids(), listOrder);
  EXPECT_EQ(conn->DeferredReadCount(), deferred);

  // Outside a transaction the fill is kept as well (in a transaction of the connection's own, which the
  // drop ends); with top it is written as it stands.
  EXPECT_EQ(BuildListReadBy(*conn, fill, readBack).Ids(), listOrder);
  EXPECT_EQ(conn->DeferredReadCount(), deferred + 1);
  EXPECT_FALSE(conn->InTransaction());
  conn->BeginTrans();
  EXPECT_EQ(BuildListReadBy(*conn, ListStatement(1, 3, "2024-03-31", ""), readBack).Ids(),
            (std::vector<int32_t>{4, 9, 2}));
  EXPECT_EQ(conn->DeferredReadCount(), deferred + 1);
  // A shadow made after the fill leaves the table as the fill made it.
  conn->Execute(fill);
  conn->ShadowTable("recordoutlist");
  EXPECT_EQ(ReadAll(*conn->Query(readBack)).Ids(), listOrder);
  conn->Execute(kDrop);
  conn->RollbackTrans();
}

// Outside any transaction a kept fill reads at its own moment: a commit of another session between the
// fill and its read does not reach the list. The connection's own transaction is never the caller's:
// another statement, a transaction the caller begins, or a rollback without one, first makes the table
// and commits it, so that the table outlives them as a fill outside a transaction does.
TEST(PostgresConnection, AFillOutsideATransactionKeepsItsMomentAndIsMadeBeforeAnythingElse) {
  TestDatabase db(Backend::kPostgres);
  auto conn = std::dynamic_pointer_cast<PostgresConnection>(db.Open({"AutoID"}));
  FillIssues(*conn, db.DoubleType());
  auto other = db.Open({"AutoID"});
  const std::string fill = ListStatement(1, 0, "2024-03-31", "");
  const std::string readBack =
      std::string(kReadBack) + " order by bnegative desc,ddate asc,iabsneedmsquantity desc";
  const std::vector<int32_t> listOrder{4, 9, 2, 10, 3, 1};
  auto count = [&](const char* sql) { return ReadAll(*conn->Query(sql)).rows.at(0).values.at(0); };

  // Whether another session can take the issue rows' table whole: not while a transaction that read it
  // is open.
  const auto lockable = [&] {
    other->BeginTrans();
    const bool taken = ErrorOf([&] {
                         other->ExecuteNative("lock table recordoutlist in access exclusive mode nowait", {});
                       }).number() == 0;
    other->RollbackTrans();
    return taken;
  };

  const int64_t deferred = conn->DeferredReadCount();
  conn->Execute(fill);
  EXPECT_FALSE(conn->InTransaction());
  other->ExecuteNative("update recordoutlist set isquantity = iquantity where AutoID = 10", {});
  EXPECT_EQ(ReadAll(*conn->Query(readBack)).Ids(), listOrder);
  EXPECT_EQ(conn->DeferredReadCount(), deferred + 1);
  EXPECT_FALSE(lockable()) << "the fill's moment is no longer kept";
  conn->Execute(kDrop);
  EXPECT_TRUE(lockable()) << "the drop left the connection's own transaction open";
  other->ExecuteNative("update recordoutlist set isquantity = 1 where AutoID = 10", {});

  // Another statement first: the table is made at the fill's moment, and stays after it.
  conn->Execute(fill);
  other->ExecuteNative("update recordoutlist set isquantity = iquantity where AutoID = 10", {});
  EXPECT_EQ(count("select count(*) from #omoutforsettle"), Variant(6));
  EXPECT_FALSE(conn->InTransaction());
  EXPECT_EQ(ReadAll(*conn->Query(readBack)).Ids(), listOrder);
  conn->Execute(kDrop);
  other->ExecuteNative("update recordoutlist set isquantity = 1 where AutoID = 10", {});

  // A transaction of the caller's, rolled back: the table filled before it is still there.
  conn->Execute(fill);
  conn->BeginTrans();
  EXPECT_EQ(count("select count(*) from #omoutforsettle"), Variant(6));
  conn->RollbackTrans();
  EXPECT_EQ(count("select count(*) from #omoutforsettle"), Variant(6));
  conn->Execute(kDrop);

  // A commit or rollback without a transaction is refused as ever; the table is there after it.
  conn->Execute(fill);
  EXPECT_NE(ErrorOf([&] { conn->RollbackTrans(); }).description().find("no transaction"), std::string::npos);
  EXPECT_NE(ErrorOf([&] { conn->CommitTrans(); }).description().find("no transaction"), std::string::npos);
  EXPECT_FALSE(conn->InTransaction());
  EXPECT_EQ(ReadAll(*conn->Query(readBack)).Ids(), listOrder);
  conn->Execute(kDrop);
  EXPECT_NE(ErrorOf([&] { conn->Execute(kDrop); }).description().find("does not exist"), std::string::npos);
}

// The errors of a fill, deferred or not, inside a transaction or outside any, are those of the fill as
// it stands, raised by the fill, and the transaction (or the session) goes on.
TEST(PostgresConnection, ADeferredFillRaisesTheErrorsOfTheFill) {
  TestDatabase db(Backend::kPostgres);
  auto conn = std::dynamic_pointer_cast<PostgresConnection>(db.Open({"AutoID"}));
  FillIssues(*conn, db.DoubleType());
  const std::string fills[] = {
      ListStatement(1, 0, "2024-03-31", "recordoutlist.nosuch=1"),
      ListStatement(1, 0, "2024-03-31", "recordoutlist.ccode = 1"),
      "select AutoID, ccode as AutoID into #omoutforsettle from recordoutlist order by ccode",
      "select AutoID into #omoutforsettle from nosuch order by AutoID",
  };
  for (const bool inside : {true, false}) {
    for (const std::string& fill : fills) {
      SCOPED_TRACE(fill + (inside ? " (in a transaction)" : " (outside a transaction)"));
      std::string messages[2];
      for (const bool deferring : {false, true}) {
        conn->SetDeferredFills(deferring);
        if (inside) conn->BeginTrans();
        const Error e = ErrorOf([&] { conn->Execute(fill); });
        EXPECT_EQ(e.number(), errc::kDatabaseError);
        messages[deferring] = e.description();
        EXPECT_FALSE(conn->InTransaction() && !inside);
        EXPECT_EQ(BuildList(*conn, ListStatement(1, 0, "2024-03-31", "")).rows.size(), 6u);
        if (inside) conn->CommitTrans();
      }
      EXPECT_EQ(messages[1], messages[0]);
    }
  }
}

TEST(PostgresConnection, ASerializationFailureIsATransactionConflict) {
  TestDatabase db(Backend::kPostgres);
  auto a = OpenServer(db);
  auto b = OpenServer(db);
  a->ExecuteNative("create table s (id integer primary key, q double precision)", {});
  a->ExecuteNative("insert into s values (1, 1), (2, 1)", {});
  a->BeginTrans();
  b->BeginTrans();
  a->QueryNative("select sum(q) from s", {});
  b->QueryNative("select sum(q) from s", {});
  a->ExecuteNative("update s set q = 0 where id = 1", {});
  b->ExecuteNative("update s set q = 0 where id = 2", {});
  a->CommitTrans();
  std::string message;
  EXPECT_EQ(test_support::ErrorNumberOf([&] { b->CommitTrans(); }, &message), errc::kTransactionConflict);
  EXPECT_NE(message.find("40001"), std::string::npos) << message;
  b->RollbackTrans();
  EXPECT_EQ(ReadAll(*b->QueryNative("select sum(q) from s", {})).rows.at(0).values.at(0), Variant(1.0));

  // A conflict at a statement that the caller catches, as the component catches its operations' errors:
  // the rollback says it again, so that the unit runs again.
  a->BeginTransaction(TransactionMode::kWrite);
  a->QueryNative("select q from s where id = 1", {});
  b->ExecuteNative("update s set q = 5 where id = 1", {});
  EXPECT_EQ(test_support::ErrorNumberOf([&] { a->ExecuteNative("update s set q = 6 where id = 1", {}); }),
            errc::kTransactionConflict);
  EXPECT_EQ(test_support::ErrorNumberOf([&] { a->RollbackTrans(); }), errc::kTransactionConflict);
  EXPECT_FALSE(a->InTransaction());
  a->BeginTransaction(TransactionMode::kWrite);
  a->RollbackTrans();  // a new unit starts clean
  EXPECT_EQ(ReadAll(*a->QueryNative("select q from s where id = 1", {})).rows.at(0).values.at(0),
            Variant(5.0));
}

// A snapshot reads past a writer's uncommitted change without waiting; a writer that meets another's row
// lock waits the busy timeout and says so; a shadowed table takes writes no other session sees.
TEST(PostgresConnection, SnapshotsDoNotWaitWritersWaitTheBusyTimeoutShadowsStayPrivate) {
  TestDatabase db(Backend::kPostgres);
  auto writer = OpenServer(db);
  writer->ExecuteNative("create table k (id integer primary key, q double precision)", {});
  writer->ExecuteNative("insert into k values (1, 1)", {});
  writer->BeginTransaction(TransactionMode::kWrite);
  writer->ExecuteNative("update k set q = 2 where id = 1", {});

  auto reader = OpenServer(db);
  reader->BeginTransaction(TransactionMode::kRead);
  EXPECT_EQ(ReadAll(*reader->QueryNative("select q from k", {})).rows.at(0).values.at(0), Variant(1.0));
  // The component's temporary table inside a snapshot.
  reader->Execute("select q into #t from k");
  reader->ShadowTable("k");
  reader->ExecuteNative("update k set q = 9", {});
  EXPECT_EQ(ReadAll(*reader->QueryNative("select q from k", {})).rows.at(0).values.at(0), Variant(9.0));
  reader->RollbackTrans();

  auto other = OpenServer(db);
  other->SetBusyTimeout(std::chrono::milliseconds(100));
  std::string message;
  EXPECT_EQ(test_support::ErrorNumberOf([&] { other->ExecuteNative("update k set q = 3 where id = 1", {}); },
                                        &message),
            errc::kDatabaseBusy);
  EXPECT_NE(message.find("100 ms"), std::string::npos) << message;
  EXPECT_EQ(test_support::ErrorNumberOf([&] { other->SetBusyTimeout(std::chrono::milliseconds(0)); }),
            errc::kArgumentsWrong);
  writer->CommitTrans();
  EXPECT_EQ(ReadAll(*other->QueryNative("select q from k", {})).rows.at(0).values.at(0), Variant(2.0));
}

// Keyed writes that share a key run one after the other, each seeing what the one before committed; those
// that share none run together; the keys go with the transaction's end, however it ends; a row changed
// since the snapshot is a conflict.
TEST(PostgresConnection, KeyedWritesThatShareAKeyRunOneAfterTheOther) {
  TestDatabase db(Backend::kPostgres);
  auto a = OpenServer(db);
  auto b = OpenServer(db);
  auto c = OpenServer(db);
  a->ExecuteNative("create table k (id integer primary key, q double precision)", {});
  a->ExecuteNative("insert into k values (1, 1)", {});
  const auto q = [](PostgresConnection& conn) {
    return ReadAll(*conn.QueryNative("select q from k where id = 1", {})).rows.at(0).values.at(0);
  };

  a->BeginKeyedWrite({"vendor V", "line 1"});
  EXPECT_EQ(q(*a), Variant(1.0));
  a->ExecuteNative("update k set q = 2 where id = 1", {});
  b->SetBusyTimeout(std::chrono::milliseconds(100));
  b->BeginKeyedWrite({"line 1", "vendor X"});
  std::string message;
  EXPECT_EQ(test_support::ErrorNumberOf([&] { q(*b); }, &message), errc::kDatabaseBusy);
  EXPECT_NE(message.find("100 ms"), std::string::npos) << message;
  EXPECT_NE(message.find("the keys \"line 1\", \"vendor X\""), std::string::npos) << message;
  EXPECT_FALSE(b->InTransaction());
  c->BeginKeyedWrite({"vendor W"});
  EXPECT_EQ(q(*c), Variant(1.0));
  c->CommitTrans();

  // b waits for the key, then sees a's commit, though it began waiting before.
  b->SetBusyTimeout(std::chrono::milliseconds(30000));
  std::optional<Variant> seen;
  std::thread waiting([&] {
    b->BeginKeyedWrite({"line 1"});
    seen = q(*b);
    b->RollbackTrans();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  a->CommitTrans();
  waiting.join();
  EXPECT_EQ(seen, Variant(2.0));

  // Given back with a commit sent with the write, and with a rollback.
  for (const bool commit : {true, false}) {
    a->BeginKeyedWrite({"line 1"});
    if (commit) {
      bool committed = false;
      a->QueryNativeThenCommit("update k set q = q + 1 where id = 1 returning q", {}, committed);
      EXPECT_TRUE(committed);
    } else {
      a->ExecuteNative("update k set q = 0 where id = 1", {});
      a->RollbackTrans();
    }
    c->SetBusyTimeout(std::chrono::milliseconds(100));
    c->BeginKeyedWrite({"line 1"});
    EXPECT_EQ(q(*c), Variant(3.0)) << commit;
    c->RollbackTrans();
  }

  EXPECT_EQ(test_support::ErrorNumberOf([&] { a->BeginKeyedWrite({}); }), errc::kArgumentsWrong);
  EXPECT_FALSE(a->InTransaction());
  a->BeginKeyedWrite({"line 1"});
  q(*a);
  c->ExecuteNative("update k set q = 7 where id = 1", {});
  EXPECT_EQ(test_support::ErrorNumberOf([&] { a->ExecuteNative("update k set q = 8 where id = 1", {}); }),
            errc::kTransactionConflict);
  EXPECT_EQ(test_support::ErrorNumberOf([&] { a->RollbackTrans(); }), errc::kTransactionConflict);
}

}  // namespace
}  // namespace tarnwick::data::test

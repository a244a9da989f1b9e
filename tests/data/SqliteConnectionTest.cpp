#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/automation/Error.h"
#include "platform/automation/Variant.h"
#include "platform/data/SqliteConnection.h"

namespace tarnwick::data {
namespace {

using automation::Error;
using automation::Variant;
namespace errc = automation::errc;

// The list statement as the base attach mode assembles it, piece by piece.
const char* const kSettlementSelectList =
    "  convert(int,0) as bselected,(case when recordoutlist.iquantity>=0 then 0 else 1 end) as "
    "bnegative,(recordoutlist.iquantity - isnull(recordoutlist.isquantity,0)) as "
    "ineedmsquantity,abs(recordoutlist.iquantity - isnull(recordoutlist.isquantity,0)) as "
    "iabsneedmsquantity, "
    "((recordoutlist.iquantity - isnull(recordoutlist.isquantity,0)) * isnull(iunitcost,0)) as ineedmsprice, "
    " "
    "convert(float,0) as imsquantity,convert(float,0) as imsprice,convert(int,null) as itemindex,*  into "
    "#omoutforsettle from recordoutlist ";
const char* const kReversalSelectList =
    " convert(int,0) as bselected,(case when recordoutlist.iquantity>=0 then 0 else 1 end) as bnegative,( - "
    "isnull(recordoutlist.isquantity,0)) as ineedmsquantity,abs( - isnull(recordoutlist.isquantity,0)) as "
    "iabsneedmsquantity, (( - isnull(recordoutlist.isquantity,0)) * isnull(iunitcost,0)) as "
    "ineedmsprice,convert(float,0) as imsquantity,convert(float,0) as imsprice,convert(int,null) as "
    "itemindex,* "
    "into #omoutforsettle from recordoutlist ";

std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string ListStatement(int mstype, int maxRows, const std::string& cutoff, const std::string& sWhere) {
  const std::string limit = maxRows > 0 ? " top " + std::to_string(maxRows) : "";
  std::string sql =
      "select " + limit + (mstype == 1 ? kSettlementSelectList : kReversalSelectList) + " where " +
      "recordoutlist.cvouchtype='11' and recordoutlist.cbustype in "
      "('委外发料','委外盘点补差','委外倒冲') and ddate <= '" +
      cutoff + "'" +
      (mstype == 1 ? "and abs(recordoutlist.iquantity) > abs(isnull(recordoutlist.isquantity,0)) "
                   : " and abs(recordoutlist.isquantity) > 0");
  if (!Trimmed(sWhere).empty()) sql += " and " + sWhere;
  sql += " order by ";
  sql += mstype == 1 ? "bnegative desc,ddate asc,iabsneedmsquantity desc"
                     : "bnegative desc,ddate desc,iabsneedmsquantity desc";
  return sql;
}

const char* const kReadBack = "select * from #omoutforsettle";
const char* const kDrop = "drop table #omoutforsettle";

std::string FreeColumns(const char* type) {
  std::string s;
  for (int i = 1; i <= 10; ++i) s += ", cfree" + std::to_string(i) + " " + type;
  return s;
}

void CreateRecordoutlist(Connection& conn) {
  conn.ExecuteNative(
      "create table recordoutlist (AutoID integer primary key, cvouchtype text, cbustype text, "
      "ccode text, ddate text, cvencode text, cinvcode text" +
          FreeColumns("text") +
          ", iquantity real, isquantity real, iunitcost real, iomodid int, iomomid int)",
      {});
}

void InsertIssue(Connection& conn, int id, const char* vouchType, const char* busType, const char* date,
                 const char* vendor, const char* inv, Variant qty, Variant settled, Variant cost) {
  conn.ExecuteNative(
      "insert into recordoutlist (AutoID, cvouchtype, cbustype, ccode, ddate, cvencode, cinvcode, iquantity, "
      "isquantity, iunitcost, iomodid, iomomid) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {Variant(id), Variant(vouchType), Variant(busType), Variant("C" + std::to_string(id)), Variant(date),
       Variant(vendor), Variant(inv), qty, settled, cost, Variant(100 + id), Variant(200 + id)});
}

// Cut-off 2024-03-31. Settlement order: 4, 9 (negative, by date), 2, then the 03-01 rows by open quantity
// 10 (29), 3 (18), 1 (6). Reversal order: 9 (negative), then 03-01 by settled quantity 5, 1, 3, 10.
void FillIssues(Connection& conn) {
  CreateRecordoutlist(conn);
  const Variant null = Variant::Null();
  InsertIssue(conn, 1, "11", "委外发料", "2024-03-01", "V01", "M1", 10.0, 4.0, 2.5);
  InsertIssue(conn, 2, "11", "委外发料", "2024-02-01", "V01", "M1", 5.0, null, 1.0);
  InsertIssue(conn, 3, "11", "委外倒冲", "2024-03-01", "V02", "M2", 20.0, 2.0, null);
  InsertIssue(conn, 4, "11", "委外盘点补差", "2024-01-15", "V01", "M1", -3.0, 0.0, 2.0);
  InsertIssue(conn, 5, "11", "委外发料", "2024-03-01", "V01", "M2", 8.0, 8.0, 1.0);   // fully settled
  InsertIssue(conn, 6, "10", "委外发料", "2024-03-01", "V01", "M1", 10.0, 0.0, 1.0);  // other voucher type
  InsertIssue(conn, 7, "11", "普通发料", "2024-03-01", "V01", "M1", 10.0, 0.0, 1.0);  // other business type
  InsertIssue(conn, 8, "11", "委外发料", "2024-04-01", "V01", "M1", 10.0, 0.0, 1.0);  // after the cut-off
  InsertIssue(conn, 9, "11", "委外发料", "2024-03-31", "V01", "M3", -2.0, -1.0, 3.0);
  InsertIssue(conn, 10, "11", "委外发料", "2024-03-01", "V01", "M3", 30.0, 1.0, 1.0);
}

struct ListRow {
  std::vector<Variant> values;
};

struct List {
  std::vector<ColumnInfo> columns;
  std::vector<ListRow> rows;
  int Column(const std::string& name) const {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].name == name) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
  std::vector<int32_t> Ids() const {
    std::vector<int32_t> ids;
    const int c = Column("AutoID");
    for (const ListRow& r : rows) ids.push_back(r.values[c].AsInt32());
    return ids;
  }
};

List ReadAll(ResultReader& reader) {
  List list;
  list.columns = reader.Columns();
  while (reader.Next()) {
    ListRow row;
    for (size_t i = 0; i < list.columns.size(); ++i)
      row.values.push_back(reader.GetValue(static_cast<int>(i)));
    list.rows.push_back(std::move(row));
  }
  return list;
}

// Fills the temporary table, reads it back without an ordering of its own, drops it.
List BuildList(Connection& conn, const std::string& statement) {
  conn.Execute(statement);
  List list = ReadAll(*conn.Query(kReadBack));
  conn.Execute(kDrop);
  return list;
}

Error ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e;
  }
  return Error(0, "", "no error");
}

TEST(SqliteConnection, ListStatementsGiveTheirRowsInTheirOrdering) {
  auto conn = SqliteConnection::Open(":memory:");
  FillIssues(*conn);
  struct Case {
    const char* name;
    int mstype;
    int maxRows;
    const char* sWhere;
    std::vector<int32_t> ids;
  };
  const Case cases[] = {
      {"settlement", 1, 0, "", {4, 9, 2, 10, 3, 1}},
      {"settlement top 3", 1, 3, "", {4, 9, 2}},
      {"settlement of a vendor", 1, 0, "recordoutlist.cvencode=N'V01'", {4, 9, 2, 10, 1}},
      {"settlement top 2 of a vendor", 1, 2, "recordoutlist.cvencode=N'V01'", {4, 9}},
      {"reversal", 2, 0, "", {9, 5, 1, 3, 10}},
      {"reversal top 2", 2, 2, "", {9, 5}},
      {"reversal of a vendor", 2, 0, "recordoutlist.cvencode=N'V01'", {9, 5, 1, 10}},
      {"no qualifying rows", 1, 0, "recordoutlist.cvencode=N'nobody'", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const List list = BuildList(*conn, ListStatement(c.mstype, c.maxRows, "2024-03-31", c.sWhere));
    EXPECT_EQ(list.Ids(), c.ids);
    EXPECT_EQ(list.columns.size(), 8u + 22u);
  }
}

TEST(SqliteConnection, ListHasTheWorkingColumnsThenTheTableColumnsWithTheirTypesAndValues) {
  auto conn = SqliteConnection::Open(":memory:");
  FillIssues(*conn);
  const List list = BuildList(*conn, ListStatement(1, 0, "2024-03-31", ""));

  std::vector<std::pair<std::string, FieldType>> expected = {{"bselected", FieldType::Integer},
                                                             {"bnegative", FieldType::Unknown},
                                                             {"ineedmsquantity", FieldType::Unknown},
                                                             {"iabsneedmsquantity", FieldType::Unknown},
                                                             {"ineedmsprice", FieldType::Unknown},
                                                             {"imsquantity", FieldType::Double},
                                                             {"imsprice", FieldType::Double},
                                                             {"itemindex", FieldType::Integer},
                                                             {"AutoID", FieldType::Integer},
                                                             {"cvouchtype", FieldType::Text},
                                                             {"cbustype", FieldType::Text},
                                                             {"ccode", FieldType::Text},
                                                             {"ddate", FieldType::Text},
                                                             {"cvencode", FieldType::Text},
                                                             {"cinvcode", FieldType::Text}};
  for (int i = 1; i <= 10; ++i) expected.emplace_back("cfree" + std::to_string(i), FieldType::Text);
  expected.insert(expected.end(), {{"iquantity", FieldType::Double},
                                   {"isquantity", FieldType::Double},
                                   {"iunitcost", FieldType::Double},
                                   {"iomodid", FieldType::Integer},
                                   {"iomomid", FieldType::Integer}});
  ASSERT_EQ(list.columns.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(list.columns[i].name, expected[i].first);
    EXPECT_EQ(list.columns[i].type, expected[i].second);
  }

  struct Row {
    int32_t id;
    int32_t bnegative;
    double need;
    double absNeed;
    double price;
  };
  // Row 2 has no settled quantity (counted as 0), row 3 no unit cost (amount 0).
  const Row rows[] = {{4, 1, -3, 3, -6},   {9, 1, -1, 1, -3}, {2, 0, 5, 5, 5},
                      {10, 0, 29, 29, 29}, {3, 0, 18, 18, 0}, {1, 0, 6, 6, 15}};
  ASSERT_EQ(list.rows.size(), std::size(rows));
  for (size_t r = 0; r < std::size(rows); ++r) {
    SCOPED_TRACE("row " + std::to_string(rows[r].id));
    const auto& v = list.rows[r].values;
    EXPECT_EQ(v[list.Column("bselected")], Variant(int32_t{0}));
    EXPECT_EQ(v[list.Column("bnegative")], Variant(rows[r].bnegative));
    EXPECT_EQ(v[list.Column("ineedmsquantity")], Variant(rows[r].need));
    EXPECT_EQ(v[list.Column("iabsneedmsquantity")], Variant(rows[r].absNeed));
    EXPECT_EQ(v[list.Column("ineedmsprice")], Variant(rows[r].price));
    EXPECT_EQ(v[list.Column("imsquantity")], Variant(0.0));
    EXPECT_EQ(v[list.Column("imsprice")], Variant(0.0));
    EXPECT_TRUE(v[list.Column("itemindex")].IsNull());
    EXPECT_EQ(v[list.Column("AutoID")], Variant(rows[r].id));
    EXPECT_EQ(v[list.Column("ccode")], Variant("C" + std::to_string(rows[r].id)));
    EXPECT_EQ(v[list.Column("iomodid")], Variant(100 + rows[r].id));
    EXPECT_TRUE(v[list.Column("cfree1")].IsNull());
  }
  EXPECT_EQ(list.rows[0].values[list.Column("cbustype")], Variant("委外盘点补差"));
  EXPECT_EQ(list.rows[0].values[list.Column("ddate")], Variant("2024-01-15"));
  EXPECT_EQ(list.rows[2].values[list.Column("isquantity")], Variant::Null());
  EXPECT_EQ(list.rows[5].values[list.Column("iquantity")], Variant(10.0));

  const List reversal = BuildList(*conn, ListStatement(2, 0, "2024-03-31", ""));
  ASSERT_EQ(reversal.Ids(), (std::vector<int32_t>{9, 5, 1, 3, 10}));
  // Open quantity is the settled quantity negated: row 9 releases -(-1).
  EXPECT_EQ(reversal.rows[0].values[reversal.Column("ineedmsquantity")], Variant(1.0));
  EXPECT_EQ(reversal.rows[0].values[reversal.Column("ineedmsprice")], Variant(3.0));
  EXPECT_EQ(reversal.rows[1].values[reversal.Column("ineedmsquantity")], Variant(-8.0));
}

// The read-back has no ordering of its own; the table must return the rows in the order it was filled.
TEST(SqliteConnection, ReadBackOfAFilledTableKeepsTheFillOrderOverManyRows) {
  auto conn = SqliteConnection::Open(":memory:");
  CreateRecordoutlist(*conn);
  conn->BeginTrans();
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t mod) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % mod;
  };
  const int kRows = 5000;
  for (int id = 1; id <= kRows; ++id) {
    const double qty = static_cast<double>(static_cast<int>(next(200)) - 20);
    const std::string date = "2024-0" + std::to_string(1 + next(3)) + "-1" + std::to_string(next(10));
    InsertIssue(*conn, id, "11", "委外发料", date.c_str(), next(2) ? "V01" : "V02", "M1", qty,
                next(3) == 0 ? Variant::Null() : Variant(static_cast<double>(next(10))), 1.0);
  }
  conn->CommitTrans();

  for (int mstype : {1, 2}) {
    SCOPED_TRACE(mstype == 1 ? "settlement" : "reversal");
    const List list = BuildList(*conn, ListStatement(mstype, 0, "2024-03-31", ""));
    ASSERT_GT(list.rows.size(), 1000u);
    const int neg = list.Column("bnegative");
    const int date = list.Column("ddate");
    const int absNeed = list.Column("iabsneedmsquantity");
    for (size_t r = 1; r < list.rows.size(); ++r) {
      const auto& a = list.rows[r - 1].values;
      const auto& b = list.rows[r].values;
      const int32_t negA = a[neg].AsInt32(), negB = b[neg].AsInt32();
      ASSERT_GE(negA, negB) << "row " << r;
      if (negA != negB) continue;
      const std::string& dA = a[date].AsString();
      const std::string& dB = b[date].AsString();
      ASSERT_TRUE(mstype == 1 ? dA <= dB : dA >= dB) << "row " << r;
      if (dA != dB) continue;
      ASSERT_GE(a[absNeed].ToDouble(), b[absNeed].ToDouble()) << "row " << r;
    }
  }
}

TEST(SqliteConnection, TwoConnectionsOnOneFileHaveTheirOwnTemporaryTable) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tarnwick_sqlite_" + std::to_string(::getpid()) + ".db");
  std::filesystem::remove(file);
  struct Remove {
    std::filesystem::path path;
    ~Remove() { std::filesystem::remove(path); }
  } cleanup{file};

  auto a = SqliteConnection::Open(file.string());
  FillIssues(*a);
  auto b = SqliteConnection::Open(file.string());

  a->Execute(ListStatement(1, 0, "2024-03-31", "recordoutlist.cvencode=N'V02'"));
  b->Execute(ListStatement(1, 0, "2024-03-31", ""));  // no "already exists": a's table is a's own
  EXPECT_EQ(ReadAll(*a->Query(kReadBack)).Ids(), (std::vector<int32_t>{3}));
  a->Execute(kDrop);
  EXPECT_EQ(ReadAll(*b->Query(kReadBack)).Ids(), (std::vector<int32_t>{4, 9, 2, 10, 3, 1}));
  b->Execute(kDrop);
}

TEST(SqliteConnection, InventoryStatementsReadTheFlagsOfACode) {
  auto conn = SqliteConnection::Open(":memory:");
  std::string flags;
  for (int i = 1; i <= 10; ++i) flags += ", bConfigFree" + std::to_string(i) + " bit";
  conn->ExecuteNative("create table Inventory (cinvcode text primary key, cinvname text" + flags + ")", {});
  conn->ExecuteNative("insert into Inventory (cinvcode, cinvname, bConfigFree2) values (?, ?, ?)",
                      {Variant("A'B"), Variant("quoted"), Variant(true)});
  conn->ExecuteNative("insert into Inventory (cinvcode, bConfigFree1) values ('M1', 1)", {});

  std::string columns = "cinvcode";
  for (int i = 1; i <= 10; ++i) columns += ",bConfigFree" + std::to_string(i);
  const List empty = ReadAll(*conn->Query("select " + columns + " from Inventory where cinvcode is null"));
  ASSERT_EQ(empty.columns.size(), 11u);
  EXPECT_EQ(empty.columns[0].name, "cinvcode");
  EXPECT_EQ(empty.columns[0].type, FieldType::Text);
  EXPECT_EQ(empty.columns[10].name, "bConfigFree10");
  EXPECT_EQ(empty.columns[10].type, FieldType::Boolean);
  EXPECT_TRUE(empty.rows.empty());

  auto lookup = [&](const std::string& code) {
    std::string literal;
    for (char c : code) literal += c == '\'' ? std::string("''") : std::string(1, c);
    return ReadAll(*conn->Query("select " + columns + " from Inventory where cinvcode=N'" + literal + "'"));
  };
  const List quoted = lookup("A'B");
  ASSERT_EQ(quoted.rows.size(), 1u);
  EXPECT_EQ(quoted.rows[0].values[0], Variant("A'B"));
  EXPECT_EQ(quoted.rows[0].values[2], Variant(true));
  EXPECT_TRUE(quoted.rows[0].values[1].IsNull());
  EXPECT_EQ(lookup("M1").rows[0].values[1], Variant(true));
  EXPECT_TRUE(lookup("A").rows.empty());
  EXPECT_TRUE(lookup("x' or '1'='1").rows.empty());
}

TEST(SqliteConnection, ARefusedConstructRunsNothing) {
  auto conn = SqliteConnection::Open(":memory:");
  FillIssues(*conn);
  struct Case {
    const char* name;
    std::string sql;
    const char* message;
  };
  const Case cases[] = {
      {"function", "select getdate() as d into #omoutforsettle from recordoutlist", "function getdate"},
      {"comment in a host condition", ListStatement(1, 0, "2024-03-31", "recordoutlist.cvencode=N'V01' --"),
       "comment --"},
      {"separator in a host condition", ListStatement(1, 0, "2024-03-31", "1=1; drop table recordoutlist"),
       "statement separator ;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t before = conn->StatementCount();
    const Error e = ErrorOf([&] { conn->Execute(c.sql); });
    EXPECT_EQ(e.number(), errc::kUnsupportedSql);
    EXPECT_NE(e.description().find(c.message), std::string::npos) << e.description();
    EXPECT_EQ(conn->StatementCount(), before);
    // Nothing was created: the list can be filled at once.
    EXPECT_EQ(BuildList(*conn, ListStatement(1, 0, "2024-03-31", "")).rows.size(), 6u);
  }
}

TEST(SqliteConnection, DatabaseErrorsCarrySqliteMessageAndLeaveTheConnectionUsable) {
  auto conn = SqliteConnection::Open(":memory:");
  FillIssues(*conn);
  struct Case {
    const char* name;
    std::function<void()> run;
    int32_t number;
    const char* message;
  };
  const Case cases[] = {
      {"unknown column", [&] { conn->Execute("select nosuch from recordoutlist"); }, errc::kDatabaseError,
       "no such column: nosuch"},
      {"host condition the database rejects",
       [&] { conn->Execute(ListStatement(1, 0, "2024-03-31", "recordoutlist.nosuch=1")); },
       errc::kDatabaseError, "no such column: recordoutlist.nosuch"},
      {"read-back without a table", [&] { conn->Query(kReadBack); }, errc::kDatabaseError, "no such table"},
      {"drop without a table", [&] { conn->Execute(kDrop); }, errc::kDatabaseError, "no such table"},
      {"empty statement", [&] { conn->Execute(""); }, errc::kUnsupportedSql,
       "malformed T-SQL: empty statement"},
      {"unterminated literal", [&] { conn->Query("select * from recordoutlist where ccode=N'C1"); },
       errc::kUnsupportedSql, "unterminated string literal"},
      {"native syntax error", [&] { conn->ExecuteNative("selec 1", {}); }, errc::kDatabaseError,
       "syntax error"},
      {"native empty statement", [&] { conn->ExecuteNative("  ", {}); }, errc::kArgumentsWrong,
       "empty statement"},
      {"native second statement", [&] { conn->ExecuteNative("select 1; select 2", {}); },
       errc::kArgumentsWrong, "more than one statement"},
      {"native wrong number of values", [&] { conn->QueryNative("select ?, ?", {Variant(1)}); },
       errc::kArgumentsWrong, "takes 2 values, 1 given"},
      {"native object value",
       [&] { conn->QueryNative("select ?", {Variant(std::make_shared<automation::Object>())}); },
       errc::kTypeMismatch, "object"},
      {"nested transaction", [&] { conn->BeginTrans(), conn->BeginTrans(); }, errc::kDatabaseError,
       "within a transaction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Error e = ErrorOf(c.run);
    EXPECT_EQ(e.number(), c.number);
    EXPECT_NE(e.description().find(c.message), std::string::npos) << e.description();
    if (c.number == errc::kDatabaseError) {
      EXPECT_EQ(e.source(), "SqliteConnection");
    }
    EXPECT_EQ(ReadAll(*conn->Query("select count(*) as n from recordoutlist")).rows.at(0).values.at(0),
              Variant(int32_t{10}));
  }
  conn->RollbackTrans();

  // A table left by a list build breaks the next build until it is dropped.
  conn->Execute(ListStatement(1, 0, "2024-03-31", ""));
  const Error twice = ErrorOf([&] { conn->Execute(ListStatement(1, 0, "2024-03-31", "")); });
  EXPECT_EQ(twice.number(), errc::kDatabaseError);
  EXPECT_NE(twice.description().find("already exists"), std::string::npos) << twice.description();
  conn->Execute("drop table if exists #omoutforsettle");
  EXPECT_EQ(BuildList(*conn, ListStatement(1, 0, "2024-03-31", "")).rows.size(), 6u);
}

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
}  // namespace tarnwick::data

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/ErrorNumberOf.h"
#include "platform/automation/Error.h"
#include "platform/automation/Variant.h"
#include "platform/data/DisconnectedRecordset.h"
#include "platform/data/Recordset.h"

namespace tarnwick::data {
namespace {

using automation::Variant;

using test_support::ErrorNumberOf;

// The ids of the visible rows, walking from the current row to EOF.
std::vector<int32_t> VisibleIds(Recordset& rs) {
  std::vector<int32_t> ids;
  while (!rs.IsEOF()) {
    ids.push_back(rs.Value("id").ToInt32());
    rs.MoveNext();
  }
  return ids;
}

// id | cinvcode | cfree2 | qty   | ddate      | cname      | bfree
//  1 | A01      | red    | 5     | 2024-01-10 | O'Brien    | true
//  2 | A01      | blue   | -2.5  | 2024-02-01 | Smith      | false
//  3 | A02      | red    | 0     | 2024-02-15 | Smithson   | true
//  4 | B10      | Null   | 10.25 | Null       | Null       | Null
//  5 | a01      | red    | 7     | 2023-12-31 | Blacksmith | false
std::shared_ptr<DisconnectedRecordset> Inventory() {
  auto rs = std::make_shared<DisconnectedRecordset>();
  rs->AppendField("id", FieldType::Integer);
  rs->AppendField("cinvcode", FieldType::Text);
  rs->AppendField("cfree2", FieldType::Text);
  rs->AppendField("qty", FieldType::Double);
  rs->AppendField("ddate", FieldType::Date);
  rs->AppendField("cname", FieldType::Text);
  rs->AppendField("bfree", FieldType::Boolean);
  rs->OpenFabricated();
  const Variant null = Variant::Null();
  const std::vector<std::vector<Variant>> rows = {
      {1, "A01", "red", 5.0, "2024-01-10", "O'Brien", true},
      {2, "A01", "blue", -2.5, "2024-02-01", "Smith", false},
      {3, "A02", "red", 0.0, "2024-02-15", "Smithson", true},
      {4, "B10", null, 10.25, null, null, null},
      {5, "a01", "red", 7.0, "2023-12-31", "Blacksmith", false},
  };
  for (const auto& row : rows) {
    rs->AddNew();
    for (int32_t i = 0; i < static_cast<int32_t>(row.size()); ++i) rs->SetValue(i, row[i]);
    rs->Update();
  }
  rs->UpdateBatch();
  return rs;
}

TEST(RecordsetFilter, CriteriaSelectRowsInListOrder) {
  struct Case {
    const char* criteria;
    std::vector<int32_t> ids;
  };
  const Case cases[] = {
      {"cinvcode='A01'", {1, 2}},  // codes compare with regard to case: a01 is another code
      {"CINVCODE = 'A01'", {1, 2}},
      {"cinvcode='A01' and cfree2='red'", {1}},
      {"cinvcode='A01' AnD cfree2='blue'", {2}},
      {"cinvcode='A01' and cfree2='red' or cinvcode='B10'", {1, 4}},  // AND binds tighter than OR
      {"cinvcode='B10' or cinvcode='A01' and cfree2='red'", {1, 4}},
      {"cinvcode='A01' and (cfree2='red' or cfree2='blue')", {1, 2}},
      {"(cinvcode='A02' or cinvcode='B10') and qty>1", {4}},
      {"((cinvcode='A01'))", {1, 2}},
      {"[cinvcode]='A02'", {3}},
      {"cname='O''Brien'", {1}},
      {"cname like 'Smith*'", {2, 3}},
      {"cname LIKE 'Smith%'", {2, 3}},
      {"cname like '*smith'", {5}},
      {"cname like '%mit%'", {2, 3, 5}},
      {"cname like 'Smith'", {2}},
      {"cname like '*'", {1, 2, 3, 5}},
      {"qty=5", {1}},
      {"qty>=5", {1, 4, 5}},
      {"qty<0", {2}},
      {"qty=-2.5", {2}},
      {"qty = -2.50e0", {2}},
      {"qty<>0", {1, 2, 4, 5}},
      {"qty > -3 and qty < 1", {2, 3}},
      {"qty=.5e1", {1}},
      {"id=3", {3}},
      {"id='3'", {3}},
      {"id=2.5", {}},
      {"id=3000000000", {}},
      {"id<=2", {1, 2}},
      {"id>2.5", {3, 4, 5}},
      {"ddate=#2024-02-01#", {2}},
      {"ddate<#2024-02-01#", {1, 5}},
      {"ddate>='2024-02-01'", {2, 3}},
      {"ddate > #2024-1-31#", {2, 3}},
      {"cfree2=Null", {4}},
      {"cfree2 is null", {4}},
      {"cfree2 IS NOT NULL", {1, 2, 3, 5}},
      {"cfree2<>Null", {1, 2, 3, 5}},
      {"cfree2<>'red'", {2}},  // a Null cell meets no comparison
      {"bfree=true", {1, 3}},
      {"bfree=1", {1, 3}},
      {"bfree<>0", {1, 3}},
      {"bfree=False", {2, 5}},
      {"cinvcode='ZZZ'", {}},
      {"qty>100", {}},
      {"cinvcode='A01' and qty>100", {}},
  };
  auto rs = Inventory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.criteria);
    rs->SetFilter(c.criteria);
    EXPECT_EQ(rs->Filter(), c.criteria);
    EXPECT_EQ(rs->RecordCount(), static_cast<int32_t>(c.ids.size()));
    EXPECT_FALSE(rs->IsBOF() && !c.ids.empty());
    EXPECT_EQ(rs->IsEOF(), c.ids.empty());
    EXPECT_EQ(VisibleIds(*rs), c.ids);
  }
}

TEST(RecordsetFilter, NoMatchLeavesBothEndsAndNoCurrentRow) {
  auto rs = Inventory();
  rs->SetFilter("cinvcode='A01' and cfree2='green'");
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_TRUE(rs->IsBOF());
  EXPECT_TRUE(rs->IsEOF());
  EXPECT_EQ(ErrorNumberOf([&] { rs->Value("id"); }), 3021);
  EXPECT_EQ(ErrorNumberOf([&] { rs->MoveNext(); }), 3021);

  rs->SetFilter("");
  EXPECT_EQ(rs->Filter(), "");
  EXPECT_EQ(rs->RecordCount(), 5);
  EXPECT_EQ(VisibleIds(*rs), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST(RecordsetFilter, MalformedCriteriaRaise3001AndKeepThePreviousFilter) {
  const char* cases[] = {
      "cinvcode=",          "cinvcode 'A01'",     "cinvcode == 'A01'",
      "nosuch='x'",         "cinvcode='A01",      "(cinvcode='A01'",
      "cinvcode='A01')",    "cinvcode='A01' and", "cinvcode='A01' xor cfree2='red'",
      "and cinvcode='A01'", "'A01'=cinvcode",     "qty='abc'",
      "qty=#2024-01-01#",   "qty like '5*'",      "cname like 'S*th'",
      "cname like 5",       "ddate=#2024-13-01#", "ddate=#2024-01-01",
      "qty > Null",         "bfree > 0",          "cfree2 is 'red'",
      "id=12abc",           "[cinvcode='A01'",    "cinvcode='A01' ; drop table x",
  };
  auto rs = Inventory();
  rs->SetFilter("cfree2='red'");
  rs->MoveNext();  // stands on row 3
  for (const char* criteria : cases) {
    SCOPED_TRACE(criteria);
    EXPECT_EQ(ErrorNumberOf([&] { rs->SetFilter(criteria); }), 3001);
    EXPECT_EQ(rs->Filter(), "cfree2='red'");
    EXPECT_EQ(rs->RecordCount(), 3);
    EXPECT_EQ(rs->Value("id").ToInt32(), 3);
  }
  std::string deep(100, '(');
  deep += "id=1" + std::string(100, ')');
  EXPECT_EQ(ErrorNumberOf([&] { rs->SetFilter(deep); }), 3001);
  std::string wide = "id=1";
  for (int i = 0; i < 20000; ++i) wide += " or id=2";
  rs->SetFilter(wide);  // a long run of clauses is no deep nesting
  EXPECT_EQ(rs->RecordCount(), 2);
}

// The index that answers equality filters must agree with a scan of the rows after any sequence of edits,
// added rows, commits and cancels. `like 'x'` (no wildcard) and a range `>= x and <= x` select the same
// rows by scanning.
TEST(RecordsetFilter, IndexAgreesWithScanUnderEditsCommitsAndCancels) {
  auto rs = std::make_shared<DisconnectedRecordset>();
  rs->AppendField("id", FieldType::Integer);
  rs->AppendField("code", FieldType::Text);
  rs->AppendField("n", FieldType::Integer);
  rs->OpenFabricated();
  std::mt19937 rng(20240131);
  auto pick = [&](int bound) { return static_cast<int>(rng() % static_cast<unsigned>(bound)); };
  auto code = [&] { return std::string(1, static_cast<char>('A' + pick(4))); };
  for (int i = 0; i < 60; ++i) {
    rs->AddNew();
    rs->SetValue("id", i);
    rs->SetValue("code", code());
    rs->SetValue("n", pick(5));
  }
  rs->UpdateBatch();

  auto compare = [&](const std::string& step) {
    for (const char* c : {"A", "B", "C", "D", "E"}) {
      SCOPED_TRACE(step + " code " + c);
      rs->SetFilter(std::string("code='") + c + "'");
      const std::vector<int32_t> indexed = VisibleIds(*rs);
      rs->SetFilter(std::string("code like '") + c + "'");
      EXPECT_EQ(VisibleIds(*rs), indexed);
    }
    for (int n = 0; n < 6; ++n) {
      SCOPED_TRACE(step + " n " + std::to_string(n));
      rs->SetFilter("n=" + std::to_string(n) + " and code<>'Z'");
      const std::vector<int32_t> indexed = VisibleIds(*rs);
      rs->SetFilter("n>=" + std::to_string(n) + " and n<=" + std::to_string(n) + " and code<>'Z'");
      EXPECT_EQ(VisibleIds(*rs), indexed);
    }
    rs->SetFilter("");
  };

  compare("initial");
  for (int step = 0; step < 300; ++step) {
    const int action = pick(10);
    if (action < 6) {
      rs->MoveFirst();
      for (int skip = pick(rs->RecordCount()); skip > 0; --skip) rs->MoveNext();
      if (pick(2) == 0) {
        rs->SetValue("code", pick(6) == 0 ? Variant::Null() : Variant(code()));
      } else {
        rs->SetValue("n", pick(6) == 0 ? Variant::Null() : Variant(pick(6)));
      }
    } else if (action == 6) {
      rs->AddNew();
      rs->SetValue("id", 1000 + step);
      rs->SetValue("code", code());
      rs->SetValue("n", pick(6));
    } else if (action < 9) {
      rs->UpdateBatch();
    } else {
      rs->CancelBatch();
    }
    if (step % 10 == 0) compare("step " + std::to_string(step));
  }
  compare("final");
}

}  // namespace
}  // namespace tarnwick::data

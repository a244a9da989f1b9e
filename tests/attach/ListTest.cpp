#include "AttachFixture.h"
#include "attach/ListStatement.h"
#include "attach/clsBaseAttachMode.h"
#include "attach/clsInvAttachMode.h"

namespace tarnwick::attach::testing {
namespace {

TEST(ListStatement, IsBuiltExactlyFromItsPieces) {
  const std::string settle =
      "select  top 50  convert(int,0) as bselected,(case when recordoutlist.iquantity>=0 then 0 else 1 end) "
      "as "
      "bnegative,(recordoutlist.iquantity - isnull(recordoutlist.isquantity,0)) as "
      "ineedmsquantity,abs(recordoutlist.iquantity - isnull(recordoutlist.isquantity,0)) as "
      "iabsneedmsquantity, "
      "((recordoutlist.iquantity - isnull(recordoutlist.isquantity,0)) * isnull(iunitcost,0)) as "
      "ineedmsprice,  "
      "convert(float,0) as imsquantity,convert(float,0) as imsprice,convert(int,null) as itemindex,*  into "
      "#omoutforsettle from recordoutlist  where recordoutlist.cvouchtype='11' and recordoutlist.cbustype in "
      "('委外发料','委外盘点补差','委外倒冲') and ddate <= '2026-12-31'and abs(recordoutlist.iquantity) > "
      "abs(isnull(recordoutlist.isquantity,0))  and  recordoutlist.cvencode=N'V1' order by bnegative "
      "desc,ddate asc,iabsneedmsquantity desc";
  EXPECT_EQ(
      BuildListStatement(frame::Direction::kSettle, " top 50", "2026-12-31", " recordoutlist.cvencode=N'V1'"),
      settle);

  const std::string reverse =
      "select  convert(int,0) as bselected,(case when recordoutlist.iquantity>=0 then 0 else 1 end) as "
      "bnegative,( - isnull(recordoutlist.isquantity,0)) as ineedmsquantity,abs( - "
      "isnull(recordoutlist.isquantity,0)) as iabsneedmsquantity, (( - isnull(recordoutlist.isquantity,0)) * "
      "isnull(iunitcost,0)) as ineedmsprice,convert(float,0) as imsquantity,convert(float,0) as "
      "imsprice,convert(int,null) as itemindex,* into #omoutforsettle from recordoutlist  where "
      "recordoutlist.cvouchtype='11' and recordoutlist.cbustype in ('委外发料','委外盘点补差','委外倒冲') "
      "and "
      "ddate <= '2026-06-30' and abs(recordoutlist.isquantity) > 0 order by bnegative desc,ddate "
      "desc,iabsneedmsquantity desc";
  EXPECT_EQ(BuildListStatement(frame::Direction::kReverse, "", "2026-06-30", "   "), reverse);
  EXPECT_EQ(BuildListStatement(frame::DirectionOf(7), "", "2026-06-30", ""), reverse);
}

class BaseList : public AttachFixture {
 protected:
  void SetUp() override {
    AttachFixture::SetUp();
    Issue(1, "2026-01-10", "A", 5, Variant::Null());  // Null settled: open 5; not in a reversal
    Issue(2, "2026-02-01", "A", 4, Variant(4.0));     // fully settled
    Issue(3, "2026-01-10", "A", 9, Variant(1.0));     // same date as 1, larger open quantity first
    Issue(4, "2026-03-05", "A", -2, Variant(0.0));    // a return: first, whatever its date
    Issue(5, "2026-02-20", "A", 3, Variant(2.0));
    Issue(6, "2026-04-01", "A", 3, Variant(0.0));  // after the cut-off of period 3
    base_ = std::make_shared<clsBaseAttachMode>();
    base_->InitAttachMode(login_, conn_, infoRef_);
  }
  bool Build(int32_t mstype, const std::string& where = "") {
    return base_->GetOMOutList(conn_, receipt_, list_, mstype, where);
  }
  std::shared_ptr<clsBaseAttachMode> base_;
};

TEST_F(BaseList, SettlementAndReversalContentAndOrder) {
  ASSERT_TRUE(Build(1));
  EXPECT_EQ(ListOrder(), "4,3,1,5");
  SeekRow(1);
  EXPECT_EQ(list_->Value("ineedmsquantity"), Variant(5.0));
  EXPECT_TRUE(list_->Value("itemindex").IsNull());
  EXPECT_EQ(list_->Value("bselected"), Variant(int32_t{0}));
  EXPECT_EQ(list_->Value("ineedmsprice"), Variant(10.0));
  SeekRow(4);
  EXPECT_EQ(list_->Value("bnegative"), Variant(int32_t{1}));
  EXPECT_EQ(list_->FieldName(0), "bselected");
  EXPECT_EQ(list_->FieldName(8), "AutoID");

  ASSERT_TRUE(Build(2));
  EXPECT_EQ(ListOrder(), "5,2,3");  // newest first; rows with nothing settled left out
  SeekRow(2);
  EXPECT_EQ(list_->Value("ineedmsquantity"), Variant(-4.0));
  EXPECT_EQ(list_->Value("iabsneedmsquantity"), Variant(4.0));
}

TEST_F(BaseList, PeriodsLimitsAndHostConditions) {
  info_->SetCurrentPeriod(13);  // cut off at the end of period 12
  ASSERT_TRUE(Build(1));
  EXPECT_EQ(ListOrder(), "4,3,1,5,6");

  info_->SetMaxOMOutRows(2);
  ASSERT_TRUE(Build(1));
  EXPECT_EQ(ListOrder(), "4,3");
  info_->SetMaxOMOutRows(-1);

  ASSERT_TRUE(Build(1, "recordoutlist.iquantity > 4"));
  EXPECT_EQ(ListOrder(), "3,1");

  ASSERT_TRUE(Build(1, "recordoutlist.iquantity > 100"));
  EXPECT_EQ(ListOrder(), "");
  EXPECT_TRUE(list_->IsBOF() && list_->IsEOF());
}

TEST_F(BaseList, FailuresLeaveTheListAndTheConnectionUsable) {
  ASSERT_TRUE(Build(1));
  const std::string before = ListOrder();

  // A condition the database rejects: false, and the list keeps its content.
  EXPECT_FALSE(Build(1, "nosuchcolumn = 1"));
  EXPECT_EQ(ListOrder(), before);

  // A period below 1: false before any statement runs.
  info_->SetCurrentPeriod(0);
  const int64_t statements = sqlite_->StatementCount();
  EXPECT_FALSE(Build(1));
  EXPECT_EQ(sqlite_->StatementCount(), statements);
  EXPECT_EQ(ListOrder(), before);
  info_->SetCurrentPeriod(3);

  // Regression: a failure after the temporary table was filled used to leave it behind, and every later
  // build on the connection then failed because the table existed.
  data::RecordsetRef none;
  EXPECT_FALSE(base_->GetOMOutList(conn_, receipt_, none, 1, ""));
  EXPECT_TRUE(Build(1));
  EXPECT_EQ(ListOrder(), before);
}

// Regression: when the drop of the table failed (here because a reader that the host left open on the
// connection holds SQLite's lock), the table stayed in the session, and every later build on the
// connection failed at the fill because the table existed.
TEST_F(BaseList, ATableLeftBehindIsDroppedByTheNextFailedBuild) {
  ASSERT_TRUE(Build(1));
  const std::string before = ListOrder();
  {
    std::unique_ptr<data::ResultReader> reader = conn_->Query("select AutoID from recordoutlist");
    ASSERT_TRUE(reader->Next());
    EXPECT_FALSE(Build(1));  // the drop is refused while the reader is open
  }
  EXPECT_FALSE(Build(1));  // the fill meets the table left behind; this failure drops it
  EXPECT_TRUE(Build(1));
  EXPECT_EQ(ListOrder(), before);
}

class InventoryMode : public AttachFixture {
 protected:
  void SetUp() override {
    AttachFixture::SetUp();
    mode_ = std::make_shared<clsInvAttachMode>();
    mode_->InitAttachMode(login_, conn_, infoRef_);
  }
  std::shared_ptr<clsInvAttachMode> mode_;
};

TEST_F(InventoryMode, ListsTheVendorsIssuesAndQuotesCodesSafely) {
  Issue(1, "2026-01-10", "A", 5, Variant::Null());
  Issue(2, "2026-01-11", "A", 5, Variant::Null(), {{"cvencode", "V2"}});
  Issue(3, "2026-01-12", "A", 5, Variant::Null(), {{"cvencode", "O'Brien"}});
  ASSERT_TRUE(mode_->GetOMOutList(conn_, receipt_, list_, 1, ""));
  EXPECT_EQ(ListOrder(), "1");
  receipt_->SetValue("cvencode", "O'Brien");
  ASSERT_TRUE(mode_->GetOMOutList(conn_, receipt_, list_, 1, ""));
  EXPECT_EQ(ListOrder(), "3");
  receipt_->SetValue("cvencode", "x' or '1'='1");
  ASSERT_TRUE(mode_->GetOMOutList(conn_, receipt_, list_, 1, "   "));
  EXPECT_EQ(ListOrder(), "");
}

TEST_F(InventoryMode, MatchesByCodeAndConfiguredFreeItems) {
  Inventory("A");
  Inventory("B", {2});
  Issue(1, "2026-01-10", "A", 5, Variant::Null(), {{"cfree1", "red"}});
  Issue(2, "2026-01-11", "B", 5, Variant::Null(), {{"cfree1", "x"}, {"cfree2", "big"}});
  Issue(3, "2026-01-12", "B", 5, Variant::Null(), {{"cfree2", "small"}});
  Issue(4, "2026-01-13", "B", 5, Variant::Null());  // cfree2 Null
  Issue(5, "2026-01-14", "B", 5, Variant::Null(), {{"cfree2", ""}});
  Issue(6, "2026-01-15", "A", 5, Variant::Null());
  ASSERT_TRUE(mode_->GetOMOutList(conn_, receipt_, list_, 1, ""));
  Item("A", {{"cfree1", "blue"}, {"iquantity", 3.0}});
  Item("B", {{"cfree1", "y"}, {"cfree2", "big"}, {"iquantity", 3.0}});

  const struct {
    int32_t row;
    int32_t item;  // expected Index
  } cases[] = {
      {1, 1},  // A has no configured free items: cfree1 does not count
      {2, 2},  // only cfree2 counts for B
      {3, 3},  // no item: a new one
      {4, 4},  // Null cfree2: another new one
      {5, 4},  // an empty cfree2 finds the item the Null row added
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    SeekRow(c.row);
    frame::MaterialItemRef item = mode_->GetMaterialItemByOMOutItem(voRef_, list_);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Index(), c.item);
  }
  EXPECT_EQ(vo_->ItemValue(3, "cinvcode"), Variant("B"));
  EXPECT_EQ(vo_->ItemValue(3, "cfree2"), Variant("small"));
  EXPECT_EQ(vo_->ItemValue(3, "iquantity").ToDouble(), 0);
  EXPECT_TRUE(vo_->ItemValue(3, "cfree1").IsEmpty());  // unconfigured free items are not copied

  // itemindex wins over the codes (row 6 carries 2, set on the list).
  SeekRow(6);
  list_->SetValue("itemindex", int32_t{2});
  EXPECT_EQ(mode_->GetMaterialItemByOMOutItem(voRef_, list_)->Index(), 2);

  frame::MaterialItemRef b = vo_->Item(2);
  mode_->GetOMOutListByMaterialItem(b, list_);
  EXPECT_EQ(list_->RecordCount(), 1);
  EXPECT_EQ(list_->Value("AutoID"), Variant(int32_t{2}));
  Inventory("C");
  frame::MaterialItemRef nothing = Item("C");
  mode_->GetOMOutListByMaterialItem(nothing, list_);
  EXPECT_EQ(list_->RecordCount(), 0);
  EXPECT_TRUE(list_->IsEOF());
}

TEST_F(InventoryMode, ReadsEachCodeOnceAndAMissingOneAgain) {
  Inventory("A");
  Inventory("Q'1");
  Issue(1, "2026-01-10", "A", 5, Variant::Null());
  Issue(2, "2026-01-11", "A", 5, Variant::Null());
  Issue(3, "2026-01-12", "ZZ", 5, Variant::Null());
  Issue(4, "2026-01-13", "Q'1", 5, Variant::Null());
  ASSERT_TRUE(mode_->GetOMOutList(conn_, receipt_, list_, 1, ""));
  const int64_t start = sqlite_->StatementCount();
  SeekRow(1);
  mode_->GetMaterialItemByOMOutItem(voRef_, list_);
  SeekRow(2);
  mode_->GetMaterialItemByOMOutItem(voRef_, list_);
  frame::MaterialItemRef item = vo_->Item(1);
  mode_->GetOMOutListByMaterialItem(item, list_);
  EXPECT_EQ(sqlite_->StatementCount(), start + 1);

  for (int attempt = 1; attempt <= 2; ++attempt) {
    SeekRow(3);
    try {
      mode_->GetMaterialItemByOMOutItem(voRef_, list_);
      ADD_FAILURE() << "a code missing from Inventory must fail";
    } catch (const automation::Error& e) {
      EXPECT_EQ(std::string(e.description()), "获取存货信息失败！");
    }
    EXPECT_EQ(sqlite_->StatementCount(), start + 1 + attempt);
  }

  SeekRow(4);
  frame::MaterialItemRef quoted = mode_->GetMaterialItemByOMOutItem(voRef_, list_);
  EXPECT_EQ(quoted->Value("cinvcode"), Variant("Q'1"));
  SeekRow(4);
  EXPECT_EQ(mode_->GetMaterialItemByOMOutItem(voRef_, list_)->Index(), quoted->Index());
  mode_->GetOMOutListByMaterialItem(quoted, list_);
  EXPECT_EQ(list_->RecordCount(), 1);
}

}  // namespace
}  // namespace tarnwick::attach::testing

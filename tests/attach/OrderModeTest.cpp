#include "AttachFixture.h"
#include "attach/clsMOAttachMode.h"

namespace tarnwick::attach::testing {
namespace {

class OrderMode : public AttachFixture {
 protected:
  void SetUp() override {
    AttachFixture::SetUp();
    Inventory("A");
    Inventory("B");
    Issue(1, "2026-01-10", "A", 5, Variant::Null(), {{"iomodid", int32_t{1}}, {"iomomid", int32_t{11}}});
    Issue(2, "2026-01-11", "A", 5, Variant::Null(), {{"iomodid", int32_t{1}}, {"iomomid", int32_t{99}}});
    Issue(3, "2026-01-12", "B", 5, Variant::Null(), {{"iomodid", int32_t{1}}, {"iomomid", int32_t{12}}});
    Issue(4, "2026-01-13", "A", 5, Variant::Null(), {{"iomodid", int32_t{2}}, {"iomomid", int32_t{11}}});
    Issue(5, "2026-01-14", "C", 5, Variant::Null(), {{"iomodid", int32_t{1}}, {"iomomid", int32_t{77}}});
    mode_ = std::make_shared<clsMOAttachMode>();
    mode_->InitAttachMode(login_, conn_, infoRef_);
    ASSERT_TRUE(mode_->GetOMOutList(conn_, receipt_, list_, 1, ""));
    Item("A", {{"momaterialsid", int32_t{11}}});
    Item("B", {{"momaterialsid", int32_t{12}}});
    Item("B", {{"momaterialsid", int32_t{12}}});  // a duplicate id: the first item wins
    Item("A", {{"momaterialsid", int32_t{13}}});
  }
  std::shared_ptr<clsMOAttachMode> mode_;
};

TEST_F(OrderMode, ListsTheReceiptsOrderLine) {
  EXPECT_EQ(ListOrder(), "1,2,3,5");
  ASSERT_TRUE(mode_->GetOMOutList(conn_, receipt_, list_, 1, "recordoutlist.cinvcode=N'B'"));
  EXPECT_EQ(ListOrder(), "3");
  receipt_->SetValue("iomodid", Variant::Null());  // asks for line 0
  ASSERT_TRUE(mode_->GetOMOutList(conn_, receipt_, list_, 1, ""));
  EXPECT_EQ(ListOrder(), "");
}

TEST_F(OrderMode, MatchesByOrderMaterialThenByInventory) {
  const struct {
    int32_t row;
    int32_t item;
  } cases[] = {
      {1, 1},  // iomomid 11
      {3, 2},  // iomomid 12: the first of two items
      {2, 1},  // iomomid 99 matches nothing: by inventory code, the first A
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    SeekRow(c.row);
    EXPECT_EQ(mode_->GetMaterialItemByOMOutItem(voRef_, list_)->Index(), c.item);
  }
  SeekRow(5);  // code C is not in Inventory: the fallback's error reaches the caller
  EXPECT_THROW(mode_->GetMaterialItemByOMOutItem(voRef_, list_), automation::Error);

  SeekRow(1);
  list_->SetValue("itemindex", int32_t{3});  // an allocated row keeps its item whatever its ids say
  EXPECT_EQ(mode_->GetMaterialItemByOMOutItem(voRef_, list_)->Index(), 3);
  for (const Variant& unallocated : {Variant(int32_t{0}), Variant(int32_t{-1}), Variant::Null()}) {
    list_->SetValue("itemindex", unallocated);
    EXPECT_EQ(mode_->GetMaterialItemByOMOutItem(voRef_, list_)->Index(), 1);
  }
}

TEST_F(OrderMode, FiltersByOrderMaterialAndFallsBackToTheMaterial) {
  frame::MaterialItemRef first = vo_->Item(1);
  mode_->GetOMOutListByMaterialItem(first, list_);
  EXPECT_EQ(list_->Filter(), "iomomid=11");
  EXPECT_EQ(list_->RecordCount(), 1);
  // No issue row was made against order material 13: the rows of material A serve instead.
  frame::MaterialItemRef other = vo_->Item(4);
  mode_->GetOMOutListByMaterialItem(other, list_);
  EXPECT_EQ(list_->RecordCount(), 2);
  EXPECT_EQ(list_->Value("AutoID"), Variant(int32_t{1}));
}

}  // namespace
}  // namespace tarnwick::attach::testing

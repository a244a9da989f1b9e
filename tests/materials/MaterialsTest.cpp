#include <gtest/gtest.h>

#include "frame/contracts/FieldNames.h"
#include "frame/modPublic.h"
#include "materials/SettleMaterialsInterface.h"
#include "materials/clsBOMMaterials.h"
#include "materials/clsMOMaterials.h"
#include "materials/clsManualMaterials.h"
#include "platform/data/Recordset.h"
#include "platform/data/SqliteConnection.h"
#include "settle/Registration.h"
#include "suite/LoginContext.h"
#include "suite/Schema.h"
#include "suite/SystemInfo.h"
#include "suite/VoucherVO.h"

namespace tarnwick::materials {
namespace {

using automation::Variant;

class Materials : public ::testing::Test {
 protected:
  void SetUp() override {
    settle::RegisterComponentClasses();
    conn_ = data::SqliteConnection::Open(":memory:");
    suite::CreateSchema(*conn_);
    info_ = std::make_shared<suite::SystemInfo>();
    infoRef_ = info_;
    login_ = std::make_shared<suite::LoginContext>("t");
    vo_ = std::make_shared<suite::VoucherVO>();
    voRef_ = vo_;
    receipt_ = data::NewRecordset();
    receipt_->AppendField("iomodid", data::FieldType::Integer);
    receipt_->AppendField("iquantity", data::FieldType::Double);
    receipt_->AppendField("cinvcode", data::FieldType::Text);
    for (const std::string_view name : frame::field::kFreeItemNames)
      receipt_->AppendField(name, data::FieldType::Text);
    receipt_->AppendField("ddate", data::FieldType::Text);
    receipt_->OpenFabricated();
    receipt_->AddNew();
    receipt_->SetValue("cinvcode", "P1");
    receipt_->SetValue("cfree3", "blue");
    receipt_->SetValue("ddate", "2026-03-10");
    receipt_->Update();
  }

  void Line(int32_t id, double quantity) {
    conn_->ExecuteNative(
        "insert into om_order_lines (iomodid, ccode, cvencode, cinvcode, iquantity) values "
        "(?, 'MO', 'V1', 'P1', ?)",
        {Variant(id), Variant(quantity)});
  }
  void Material(int32_t id, int32_t line, const char* code, double quantity, const Variant& flag) {
    conn_->ExecuteNative(
        "insert into om_order_materials (momaterialsid, iomodid, cinvcode, iquantity, bFVQty) "
        "values (?, ?, ?, ?, ?)",
        {Variant(id), Variant(line), Variant(code), Variant(quantity), flag});
  }

  data::ConnectionRef conn_;
  std::shared_ptr<suite::SystemInfo> info_;
  frame::SystemInfoRef infoRef_;
  frame::LoginContextRef login_;
  std::shared_ptr<suite::VoucherVO> vo_;
  frame::VoucherVORef voRef_;
  data::RecordsetRef receipt_;
};

TEST_F(Materials, ByOrderRescalesToTheReceivedQuantity) {
  const struct {
    const char* name;
    int16_t decimals;
    double received, line, row;
    Variant flag;
    double expected;
  } cases[] = {
      {"less received, flagged", 2, 40, 100, 10, Variant(int32_t{1}), 4},
      {"less received, unflagged", 2, 40, 100, 10, Variant(int32_t{0}), 4},
      {"more received, flagged", 2, 150, 100, 10, Variant(int32_t{1}), 15},
      {"more received, unflagged keeps", 2, 150, 100, 10, Variant(int32_t{0}), 10},
      {"negative row, unflagged keeps", 2, 40, 100, -10, Variant(int32_t{0}), -10},
      {"negative row, flagged", 2, 40, 100, -10, Variant(int32_t{1}), -4},
      {"equal quantities", 2, 100, 100, 10, Variant(int32_t{1}), 10},
      {"equal after rounding", 2, 99.999, 100, 7, Variant(int32_t{1}), 7},
      {"a third", 2, 1, 3, 1, Variant(int32_t{1}), 0.33},
      {"nothing received", 2, 0, 100, 10, Variant(int32_t{0}), 0},
      {"nothing received, negative row", 2, 0, 100, -10, Variant(int32_t{0}), -10},
      {"Null flag is unflagged", 2, 150, 100, 10, Variant::Null(), 10},
      {"whole numbers, half away from zero", 0, 1, 2, 7, Variant(int32_t{1}), 4},
      {"line quantity 0: no change", 2, 40, 0, 10, Variant(int32_t{1}), 10},
  };
  int32_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    info_->SetQuantityDecimals(c.decimals);
    Line(id, c.line);
    Material(id * 10, id, "A", c.row, c.flag);
    clsMOMaterials strategy;
    ASSERT_TRUE(strategy.InitSettleMaterials(login_, conn_, infoRef_));
    receipt_->SetValue("iomodid", id);
    receipt_->SetValue("iquantity", c.received);
    ASSERT_TRUE(strategy.GetStandardMaterials(conn_, receipt_, voRef_));
    ASSERT_EQ(vo_->ItemCount(), 1);
    EXPECT_DOUBLE_EQ(frame::NullToDbl(vo_->ItemValue(1, "iquantity")), c.expected);
    EXPECT_EQ(vo_->ItemValue(1, "momaterialsid"), Variant(id * 10));
  }
}

TEST_F(Materials, ByOrderAnswersFalseWithoutTouchingTheValueObject) {
  clsMOMaterials strategy;
  ASSERT_TRUE(strategy.InitSettleMaterials(login_, conn_, infoRef_));
  vo_->SetHeadValue("marker", "kept");
  for (const Variant& line : {Variant::Null(), Variant(int32_t{0}), Variant(int32_t{-5})}) {
    receipt_->SetValue("iomodid", line);
    EXPECT_FALSE(strategy.GetStandardMaterials(conn_, receipt_, voRef_));
    EXPECT_EQ(vo_->HeadValue("marker"), Variant("kept"));
  }
  receipt_->SetValue("iomodid", int32_t{404});  // no such line
  EXPECT_FALSE(strategy.GetStandardMaterials(conn_, receipt_, voRef_));

  // Works again for any number of receipts afterwards.
  Line(1, 10);
  Material(1, 1, "A", 5, Variant(int32_t{1}));
  receipt_->SetValue("iomodid", int32_t{1});
  receipt_->SetValue("iquantity", 2.0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(strategy.GetStandardMaterials(conn_, receipt_, voRef_));
    EXPECT_EQ(vo_->ItemCount(), 1);
    EXPECT_DOUBLE_EQ(frame::NullToDbl(vo_->ItemValue(1, "iquantity")), 1);
  }
}

TEST_F(Materials, ByOrderFailsInitialisationOnNegativeDecimals) {
  info_->SetQuantityDecimals(-1);
  clsMOMaterials strategy;
  EXPECT_THROW(strategy.InitSettleMaterials(login_, conn_, infoRef_), automation::Error);
}

TEST_F(Materials, BomAndManualWriteTheReceiptHeader) {
  conn_->ExecuteNative(
      "insert into bom_lines (bomlineid, parent_cinvcode, cinvcode, qty_per, scrap_rate, dvalid_from) "
      "values (1, 'P1', 'A', 2, 0.5, '2026-01-01')",
      {});
  receipt_->SetValue("iquantity", 4.0);
  clsBOMMaterials bom;
  ASSERT_TRUE(bom.InitSettleMaterials(login_, conn_, infoRef_));
  EXPECT_TRUE(bom.GetStandardMaterials(conn_, receipt_, voRef_));
  ASSERT_EQ(vo_->ItemCount(), 1);
  EXPECT_DOUBLE_EQ(frame::NullToDbl(vo_->ItemValue(1, "iquantity")), 12);  // 2 x 4 x 1.5

  clsManualMaterials manual;
  ASSERT_TRUE(manual.InitSettleMaterials(login_, conn_, infoRef_));
  EXPECT_TRUE(manual.GetStandardMaterials(conn_, receipt_, voRef_));
  EXPECT_EQ(vo_->ItemCount(), 0);  // no items of its own
  for (frame::ISettleMaterials* strategy :
       {static_cast<frame::ISettleMaterials*>(&bom), static_cast<frame::ISettleMaterials*>(&manual)}) {
    strategy->GetStandardMaterials(conn_, receipt_, voRef_);
    EXPECT_EQ(vo_->HeadValue("cinvcode"), Variant("P1"));
    EXPECT_EQ(vo_->HeadValue("cfree3"), Variant("blue"));
    EXPECT_TRUE(vo_->HeadValue("cfree1").IsNull());
    EXPECT_EQ(vo_->HeadValue("dStartDate"), Variant("2026-03-10"));
    EXPECT_EQ(vo_->HeadValue("iquantity"), Variant(4.0));
  }

  // BOM: no valid bill gives false; a Null received quantity is an error, after the header is written.
  receipt_->SetValue("cinvcode", "NOBOM");
  EXPECT_FALSE(bom.GetStandardMaterials(conn_, receipt_, voRef_));
  receipt_->SetValue("iquantity", Variant::Null());
  EXPECT_THROW(bom.GetStandardMaterials(conn_, receipt_, voRef_), automation::Error);
  EXPECT_TRUE(vo_->HeadValue("iquantity").IsNull());
}

TEST_F(Materials, TheInterfaceClassDoesNothing) {
  SettleMaterialsInterface itf;
  EXPECT_FALSE(itf.InitSettleMaterials(login_, conn_, infoRef_));
  EXPECT_FALSE(itf.GetStandardMaterials(conn_, receipt_, voRef_));
  EXPECT_EQ(vo_->ItemCount(), 0);
}

}  // namespace
}  // namespace tarnwick::materials

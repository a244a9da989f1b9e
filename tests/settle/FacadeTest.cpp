#include "SettleFixture.h"

namespace tarnwick::settle::testing {
namespace {

using Facade = SettleFixture;

TEST_F(Facade, InitStrategyBuildsTheFormats) {
  const struct {
    int16_t decimals;
    const char* quantity;
  } cases[] = {{0, "#,##0"}, {2, "#,##0.00"}, {3, "#,##0.000"}, {4, "#,##0.0000"}};
  for (const auto& c : cases) {
    info_->SetQuantityDecimals(c.decimals);
    Init();
    EXPECT_EQ(strategy_->QuantityFormat().pattern(), c.quantity);
    EXPECT_EQ(strategy_->AmountFormat().pattern(), "#,##0.00");
  }
  // A negative count fails and keeps the formats as they were.
  info_->SetQuantityDecimals(-1);
  automation::ObjectRef info = info_;
  frame::LoginContextRef login = std::make_shared<suite::LoginContext>("x");
  data::ConnectionRef conn;
  EXPECT_THROW(strategy_->InitStrategy(info, login, conn), automation::Error);
  EXPECT_EQ(strategy_->QuantityFormat().pattern(), "#,##0.0000");

  auto fresh = std::make_shared<clsSettleStrategy>();
  EXPECT_TRUE(fresh->QuantityFormat().empty());
  EXPECT_THROW(fresh->InitStrategy(info, login, conn), automation::Error);
  EXPECT_TRUE(fresh->QuantityFormat().empty());
}

TEST_F(Facade, BatchMaterialSettleDoesNothing) {
  data::ConnectionRef conn;
  frame::ErrorListRef errs;
  int32_t count = 17;
  EXPECT_EQ(strategy_->BatchMaterialSettle(conn, "anything", count, 1, errs), 0);
  EXPECT_EQ(count, 17);
}

TEST_F(Facade, DelegatingCallsNeedInitialisationAndAStrategy) {
  auto fresh = std::make_shared<clsSettleStrategy>();
  data::ConnectionRef conn;
  vo_->SetHeadValue("marker", "kept");
  try {
    fresh->GetStandardMaterialsForSettle(conn, omInRS_, voRef_);
    FAIL() << "expected an error";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), automation::errc::kNotInitialised);
  }
  EXPECT_EQ(vo_->HeadValue("marker"), Variant("kept"));

  info_->SetSettleMaterialMode(int32_t{4});
  try {
    strategy_->GetStandardMaterialsForSettle(conn, omInRS_, voRef_);
    FAIL() << "expected an error";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), automation::errc::kNoStrategy);
    EXPECT_NE(e.description().find("iSettleMaterialMode = 4"), std::string::npos) << e.description();
  }
  info_->SetSettleAttachMode(int32_t{0});
  EXPECT_THROW(strategy_->GetOMOutListForSettle(conn, omInRS_, list_, 1), automation::Error);

  info_->SetSettleMaterialMode(int32_t{3});
  info_->SetSettleAttachMode(int32_t{2});
  EXPECT_TRUE(strategy_->GetStandardMaterialsForSettle(conn, omInRS_, voRef_));
  EXPECT_TRUE(strategy_->GetOMOutListForSettle(conn, omInRS_, list_, 1));
}

}  // namespace
}  // namespace tarnwick::settle::testing

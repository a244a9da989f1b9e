#include <cmath>

#include "SettleFixture.h"

namespace tarnwick::settle::testing {
namespace {

using CheckOMOut = SettleFixture;

TEST_F(CheckOMOut, TickAllocatesByModeAndRemainingNeed) {
  const struct {
    const char* name;
    int32_t mode;
    double standard, settled, need;
    double rowGets, itemEnds;
  } cases[] = {
      {"part of the open quantity", 1, 10, 4, 8, 6, 10},
      {"the whole open quantity", 1, 10, 4, 5, 5, 9},
      {"need already met: clamped to 0", 1, 10, 12, 8, 0, 12},
      {"a return is taken whole", 1, 10, 0, -3, -3, -3},
      {"reversal: the part nearer to 0", 2, -10, -8, -5, -2, -10},
      {"reversal: the whole open quantity", 2, -10, 0, -8, -8, -8},
      {"reversal of a negative row: whole", 2, -10, -10, 4, 4, -6},
      {"other mode: always whole", 3, 10, 9, 5, 5, 14},
      {"open quantity 0", 1, 10, 4, 0, 0, 4},
      {"a need that rounds to 0 gives 0", 1, 10, 4, 0.001, 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Init();
    AddItem("A", c.standard, c.settled);
    AddRow({1, "A", c.need});
    EXPECT_TRUE(Tick(1, c.mode));
    EXPECT_DOUBLE_EQ(RowValue(1, "imsquantity"), c.rowGets);
    EXPECT_EQ(RowValue(1, "itemindex"), 1);  // linked even when it receives 0
    EXPECT_DOUBLE_EQ(ItemValue(1, "isquantity"), c.itemEnds);
    EXPECT_EQ(errs_->Count(), 0);
  }
}

TEST_F(CheckOMOut, AmountsAreRoundedHalfAwayFromZero) {
  const struct {
    double unitcost, quantity, amount;
  } cases[] = {{9.5, 6, 57.00}, {0.333, 1, 0.33}, {0.125, 1, 0.13}, {-0.125, 1, -0.13}, {1.005, 1, 1.01}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unitcost);
    Init();
    AddItem("A", 100);
    AddRow({1, "A", c.quantity, c.unitcost});
    ASSERT_TRUE(Tick(1, 1));
    EXPECT_DOUBLE_EQ(RowValue(1, "imsprice"), c.amount);
    EXPECT_DOUBLE_EQ(ItemValue(1, "ismoney"), c.amount);
  }
}

TEST_F(CheckOMOut, UntickGivesTheRowBack) {
  const Variant unticks[] = {int32_t{0}, int32_t{-1}, Variant::Null()};
  for (const Variant& value : unticks) {
    Init();
    AddItem("A", 10);
    AddRow({1, "A", 8, 9.5});
    ASSERT_TRUE(Tick(1, 1));
    ASSERT_DOUBLE_EQ(RowValue(1, "imsprice"), 76);
    EXPECT_TRUE(Tick(1, 1, value));
    EXPECT_EQ(RowValue(1, "imsquantity"), 0);
    EXPECT_EQ(RowValue(1, "imsprice"), 0);
    Seek(1);
    EXPECT_EQ(list_->Value("itemindex"), Variant(int32_t{0}));  // the number 0, not Null
    EXPECT_EQ(ItemValue(1, "isquantity"), 0);
    EXPECT_EQ(ItemValue(1, "ismoney"), 0);
  }
}

TEST_F(CheckOMOut, EditIsRoundedCheckedAndMovesTheItemByTheChange) {
  const struct {
    const char* name;
    int32_t mode;
    double need;
    double entered;
    const char* failure;  // nullptr: passes
    double stored;
  } cases[] = {
      {"rounded down, passes", 1, 5, 5.004, nullptr, 5.00},
      {"rounded up beyond the open quantity", 1, 5, 5.006, "Borvan.OM.Tarnwick.00016", 0},
      {"zero", 1, 5, 0, "Borvan.OM.Tarnwick.00015", 0},
      {"negative row within", 1, -10, -8, nullptr, -8},
      {"negative row beyond", 1, -10, -12, "Borvan.OM.Tarnwick.00014", 0},
      {"negative row with the wrong sign", 1, -10, 3, "Borvan.OM.Tarnwick.00013", 0},
      {"reversal within", 2, -8, -5, nullptr, -5},
      {"reversal beyond", 2, -8, -9, "Borvan.OM.Tarnwick.00020", 0},
      {"reversal with the wrong sign", 2, -8, 2, "Borvan.OM.Tarnwick.00019", 0},
      {"reversal of a negative row beyond", 2, 4, 5, "Borvan.OM.Tarnwick.00018", 0},
      {"reversal of a negative row, wrong sign", 2, 4, -1, "Borvan.OM.Tarnwick.00017", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Init();
    AddItem("A", 100, 7, 7);
    // A reversal row is negative when its issued quantity was; here its open quantity is positive then.
    const int32_t negative = c.mode == 1 ? (c.need < 0 ? 1 : 0) : (c.need > 0 ? 1 : 0);
    AddRow({1, "A", c.need, 1, negative});
    const bool ok = Edit(1, c.mode, c.entered);
    EXPECT_EQ(ok, c.failure == nullptr);
    if (c.failure) {
      ASSERT_EQ(errs_->Count(), 1);
      EXPECT_EQ(errs_->Entries()[0].kind, suite::ErrorList::Kind::Runtime);
      EXPECT_EQ(errs_->Entries()[0].text, frame::GetText(c.failure));
      EXPECT_EQ(RowValue(1, "imsquantity"), 0);  // back to its previous value
      EXPECT_EQ(ItemValue(1, "isquantity"), 7);
    } else {
      EXPECT_DOUBLE_EQ(RowValue(1, "imsquantity"), c.stored);
      EXPECT_DOUBLE_EQ(RowValue(1, "imsprice"), c.stored);
      EXPECT_DOUBLE_EQ(ItemValue(1, "isquantity"), 7 + c.stored);
    }
  }
}

TEST_F(CheckOMOut, EditMovesTheItemByTheChangeSinceTheLastCommit) {
  AddItem("A", 10, 4, 40);
  AddRow({1, "A", 8, 9.5});
  ASSERT_TRUE(Edit(1, 1, 5));  // 4 + 5
  ASSERT_DOUBLE_EQ(ItemValue(1, "isquantity"), 9);
  ASSERT_TRUE(Edit(1, 1, 3));
  EXPECT_DOUBLE_EQ(ItemValue(1, "isquantity"), 7);
  EXPECT_DOUBLE_EQ(ItemValue(1, "ismoney"), 40 + 28.5);
}

TEST_F(CheckOMOut, KeysAreCaseInsensitiveAndOtherKeysOnlyCommit) {
  AddItem("A", 10, 0, 12.5);
  AddItem("B", 10, 0, 7.25);
  AddRow({1, "A", 8});
  Seek(1);
  list_->SetValue("bselected", int32_t{1});
  EXPECT_TRUE(Check(1, "BSelected"));
  EXPECT_EQ(RowValue(1, "imsquantity"), 8);
  EXPECT_DOUBLE_EQ(frame::NullToDbl(omInRS_->Value("iMaterialFee")), 12.5 + 8 + 7.25);

  Seek(1);
  list_->SetValue("ineedmsquantity", 99.0);
  EXPECT_TRUE(Check(1, ""));
  EXPECT_TRUE(Check(1, "cinvcode"));
  Seek(1);
  EXPECT_EQ(list_->OriginalValue("ineedmsquantity"), Variant(99.0));  // committed
}

TEST_F(CheckOMOut, FeeIsZeroWithoutItems) {
  AddRow({1, "A", 8});
  EXPECT_TRUE(Check(1, "other"));
  EXPECT_EQ(omInRS_->Value("iMaterialFee"), Variant(0.0));
}

TEST_F(CheckOMOut, ARowWithoutItemIsReportedAndCommitted) {
  AddItem("A", 10);
  AddRow({1, "X", 8});
  EXPECT_TRUE(Tick(1, 1));
  ASSERT_EQ(errs_->Count(), 1);
  EXPECT_EQ(errs_->Entries()[0].kind, suite::ErrorList::Kind::Error);
  EXPECT_EQ(errs_->Entries()[0].text, frame::GetText("Borvan.OM.Tarnwick.00021"));
  Seek(1);
  EXPECT_EQ(list_->OriginalValue("bselected"), Variant(int32_t{1}));
  EXPECT_EQ(RowValue(1, "imsquantity"), 0);
}

// Regression: a failure after the item's totals moved (here the item's index) used to leave the item
// holding quantity that no row held any more, once the list was cancelled.
TEST_F(CheckOMOut, AFailureAfterTheItemMovedPutsItsTotalsBack) {
  AddItem("A", 10, 1, 2);
  FailIndexOf("B");
  AddRow({1, "B", 8});
  EXPECT_FALSE(Tick(1, 1));
  EXPECT_EQ(ItemValue(1, "isquantity"), 1);
  EXPECT_EQ(ItemValue(1, "ismoney"), 2);
  Seek(1);
  EXPECT_EQ(list_->Value("bselected"), Variant(int32_t{0}));
  EXPECT_EQ(RowValue(1, "imsquantity"), 0);
  ASSERT_EQ(errs_->Count(), 1);
  EXPECT_EQ(errs_->Entries()[0].number, automation::errc::kInjectedFault);
  EXPECT_EQ(errs_->Entries()[0].first, 0);
  EXPECT_EQ(errs_->Entries()[0].second, 3);
}

// Regression: a tick or untick that failed while it kept the item's totals for the error path (the
// third and fourth reads of the item) kept half a copy, and the error path then wrote Empty over the
// item's settled quantity or amount.
TEST_F(CheckOMOut, AFailedReadOfTheItemsTotalsLeavesThemAsTheyWere) {
  const struct {
    const char* name;
    int failingRead;
    bool untick;
  } cases[] = {
      {"tick, reading isquantity", 3, false},
      {"tick, reading ismoney", 4, false},
      {"untick, reading isquantity", 1, true},
      {"untick, reading ismoney", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Init();
    AddItem("A", 10, 1, 2);
    FailRead("B", c.failingRead);
    AddRow({1, "B", 8});
    EXPECT_FALSE(Tick(1, 1, c.untick ? Variant(int32_t{0}) : Variant(int32_t{1})));
    EXPECT_EQ(vo_->ItemValue(1, "isquantity"), Variant(1.0));
    EXPECT_EQ(vo_->ItemValue(1, "ismoney"), Variant(2.0));
    ASSERT_EQ(errs_->Count(), 1);
    EXPECT_EQ(errs_->Entries()[0].number, automation::errc::kInjectedFault);
  }
}

TEST_F(CheckOMOut, FailsClearlyWithoutAStrategyOrBeforeInitialisation) {
  AddItem("A", 10);
  AddRow({1, "A", 8});
  info_->SetSettleAttachMode(int32_t{7});
  EXPECT_FALSE(Tick(1, 1));
  ASSERT_EQ(errs_->Count(), 1);
  EXPECT_NE(errs_->Entries()[0].text.find("iSettleAttachMode = 7"), std::string::npos)
      << errs_->Entries()[0].text;

  auto fresh = std::make_shared<clsSettleStrategy>();
  EXPECT_FALSE(fresh->CheckOMOut(voRef_, omInRS_, list_, 1, errsRef_, "bselected"));
  EXPECT_NE(errs_->Entries().back().text.find("InitStrategy"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::settle::testing

/*
 * Runs the strategy's spreading and its admissibility check over in-memory rows and items.
 * Spreading resets earlier choices, hands out row quantities against each item's standard and
 * writes both the rows and the item totals; the check compares those totals with the standard and
 * records what is wrong. Table tests call Init() per case, which renews everything but info_, so a
 * mode set there outlasts it.
 */
#include "SettleFixture.h"

namespace tarnwick::settle::testing {
namespace {

using Spreading = SettleFixture;
using Admissibility = SettleFixture;

// Each row gives the smaller of its need and what the item still lacks. For standard 10 and needs
// 4, 5, 3, 2 the open quantity runs 10, 6, 1, 0, so row 3 gives 1 and row 4 nothing. A return of
// -2 raises it to 12, covered by 8 and 4 of the 6.
TEST_F(Spreading, ConsumesRowsGreedilyInListOrder) {
  const struct {
    const char* name;
    double standard;
    std::vector<double> needs;  // in list order
    std::vector<double> gets;
  } cases[] = {
      {"stops when covered", 10, {4, 5, 3, 2}, {4, 5, 1, 0}},
      {"returns netted first", 10, {-2, 8, 6}, {-2, 8, 4}},
      {"a row with nothing open is passed over", 5, {0, 3, 4}, {0, 3, 2}},
      {"standard 0 uses no row", 0, {3, 4}, {0, 0}},
      {"rows run out", 20, {4, 5}, {4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Init();
    AddItem("A", c.standard, 99, 99);  // earlier totals are reset by the spreading
    for (size_t i = 0; i < c.needs.size(); ++i) AddRow({static_cast<int32_t>(i + 1), "A", c.needs[i]});
    ASSERT_TRUE(Spread(1));
    // Read before the loop, because RowValue seeks and so puts its own filter on the list.
    EXPECT_EQ(list_->Filter(), "");
    double total = 0;
    for (size_t i = 0; i < c.gets.size(); ++i) {
      const int32_t id = static_cast<int32_t>(i + 1);
      EXPECT_DOUBLE_EQ(RowValue(id, "imsquantity"), c.gets[i]) << "row " << id;
      EXPECT_EQ(RowValue(id, "bselected"), c.gets[i] != 0 ? 1 : 0) << "row " << id;
      EXPECT_EQ(RowValue(id, "itemindex"), c.gets[i] != 0 ? 1 : 0) << "row " << id;
      total += c.gets[i];
    }
    EXPECT_DOUBLE_EQ(ItemValue(1, "isquantity"), total);
  }
}

TEST_F(Spreading, EarlierChoicesAreResetAndRowsServeOneMaterial) {
  AddItem("A", 3);
  AddItem("A", 3);  // the same material twice: the second gets what the first left
  AddRow({1, "A", 2});
  AddRow({2, "A", 5});
  // Row 2 gets a choice written straight to the list, with no item total behind it; the spreading
  // has to discard it first.
  Seek(2);
  list_->SetValue("bselected", int32_t{1});
  list_->SetValue("imsquantity", 5.0);
  list_->UpdateBatch();
  // Item 1 takes 2 from row 1 and 1 of the 5 in row 2. The other 4 are not offered to item 2: a
  // row has a single itemindex.
  ASSERT_TRUE(Spread(1));
  EXPECT_EQ(RowValue(1, "imsquantity"), 2);
  EXPECT_EQ(RowValue(1, "itemindex"), 1);
  EXPECT_EQ(RowValue(2, "imsquantity"), 1);  // the first item took 1 of row 2 ...
  EXPECT_EQ(RowValue(2, "itemindex"), 1);
  EXPECT_EQ(ItemValue(2, "isquantity"), 0);  // ... and the second finds both rows used
}

// The item totals still go from 5 to 0, but the fee stays Null instead of becoming 0.
TEST_F(Spreading, AnEmptyListLeavesTheFeeAlone) {
  AddItem("A", 10, 5, 5);
  ASSERT_TRUE(Spread(1));
  EXPECT_EQ(ItemValue(1, "isquantity"), 0);
  EXPECT_EQ(ItemValue(1, "ismoney"), 0);
  EXPECT_TRUE(omInRS_->Value("iMaterialFee").IsNull());
}

TEST_F(Spreading, AnErrorOfItsOwnGivesFalseAndClearsTheFilter) {
  AddItem("A", 10);
  AddRow({1, "A", 4});
  info_->SetSettleMaterialMode(int32_t{9});
  Seek(1);
  // Seek left a filter on the list. The return value is the one sign of failure, as the error list
  // stays empty.
  EXPECT_FALSE(Spread(1));
  EXPECT_EQ(list_->Filter(), "");
  EXPECT_EQ(errs_->Count(), 0);
}

// Regression (found by fault injection): a second spreading that failed after the reset of the list was
// committed (here at the strategy lookup) left the items holding the totals of the first one while no
// row held anything, and a tick afterwards allocated against those stale totals.
TEST_F(Spreading, AFailureAfterTheResetLeavesTheItemsMatchingTheRows) {
  AddItem("A", 10);
  AddRow({1, "A", 4});
  AddRow({2, "A", 8});
  ASSERT_TRUE(Spread(1));
  ASSERT_EQ(ItemValue(1, "isquantity"), 10);
  info_->SetSettleMaterialMode(int32_t{9});
  EXPECT_FALSE(Spread(1));
  EXPECT_EQ(RowValue(1, "imsquantity"), 0);
  EXPECT_EQ(ItemValue(1, "isquantity"), 0);
  EXPECT_EQ(ItemValue(1, "ismoney"), 0);
  info_->SetSettleMaterialMode(int32_t{3});
  // With the total back at 0, all 8 fit into the standard of 10; a leftover total of 10 would
  // already fill it.
  EXPECT_TRUE(Tick(2, 1));
  EXPECT_EQ(RowValue(2, "imsquantity"), 8);
}

// Allow returns true even when it records something, so a caller has to look at the error list
// too. Signs and shortfalls are judged after rounding to 2 decimals: 9.996 counts as 10, and
// -0.004 as 0, while -0.005 becomes -0.01 and is recorded.
TEST_F(Admissibility, RecordsWrongSignsAndShortfallsInOrder) {
  const struct {
    const char* name;
    int32_t mode;
    double standard, settled, amount;
    std::vector<const char*> keys;
  } cases[] = {
      {"covered", 1, 10, 10, 95, {}},
      {"rounds to covered", 1, 10, 9.996, 95, {}},
      {"short", 1, 10, 8, 76, {"00003"}},
      {"negative and short", 1, 10, -1, -9.5, {"00001", "00002", "00003"}},
      {"beyond the standard", 1, 10, 12, 114, {}},
      {"amount rounds to 0", 1, 10, 10, -0.004, {}},
      {"amount rounds below 0", 1, 10, 10, -0.005, {"00002"}},
      {"reversal short", 2, -10, -8, -76, {"00008"}},
      {"reversal all wrong", 2, -10, 2, 19, {"00006", "00007", "00008"}},
      {"mode 0 is a reversal", 0, -10, -10, -95, {}},
      {"mode 3 is a reversal", 3, -10, 2, 0, {"00006", "00008"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Init();
    AddItem("M-1", c.standard, c.settled, c.amount);
    EXPECT_TRUE(Allow(c.mode));
    ASSERT_EQ(errs_->Count(), static_cast<int32_t>(c.keys.size()));
    for (size_t i = 0; i < c.keys.size(); ++i) {
      const std::string key = std::string("Borvan.OM.Tarnwick.") + c.keys[i];
      const auto& entry = errs_->Entries()[i];
      if (key.ends_with("3") || key.ends_with("8")) {
        EXPECT_EQ(entry.kind, suite::ErrorList::Kind::Entry);
        const frame::NumberFormat q = frame::NumberFormat::WithDecimals(2);
        EXPECT_EQ(entry.text, frame::GetTextArgs(key, {Variant("M-1"), Variant(q.Format(c.standard)),
                                                       Variant(q.Format(c.settled))}));
      } else {
        EXPECT_EQ(entry.kind, suite::ErrorList::Kind::Error);
        EXPECT_EQ(entry.text, frame::GetText(key));
      }
    }
  }
}

// The expected texts are literals here, which pins the thousands separator and decimals; the table
// above builds its texts with the formatter itself.
TEST_F(Admissibility, QuantityTextsUseTheFormat) {
  AddItem("M-1", 1250, 8);
  EXPECT_TRUE(Allow(1));
  ASSERT_EQ(errs_->Count(), 1);
  EXPECT_EQ(
      errs_->Entries()[0].text,
      frame::GetTextArgs("Borvan.OM.Tarnwick.00003", {Variant("M-1"), Variant("1,250.00"), Variant("8.00")}));
}

TEST_F(Admissibility, AnEmptyValueObjectRecordsNothing) {
  EXPECT_TRUE(Allow(1));
  EXPECT_EQ(errs_->Count(), 0);
}

// 32767 is the largest signed 16-bit value. Unlike a recorded shortfall, the overflow makes Allow
// return false.
TEST_F(Admissibility, MoreThan32767ItemsOverflowBeforeTheFirstCheck) {
  for (int i = 0; i < 32768; ++i) vo_->AddItem();
  EXPECT_FALSE(Allow(1));
  ASSERT_EQ(errs_->Count(), 1);
  EXPECT_EQ(errs_->Entries()[0].number, automation::errc::kOverflow);
}

}  // namespace
}  // namespace tarnwick::settle::testing

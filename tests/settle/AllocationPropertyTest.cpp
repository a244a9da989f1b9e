// Random sequences of ticks, unticks and edits on a random list keep the invariants of the allocation:
// every item's totals equal the sums over the rows that belong to it, the receipt's fee equals the sum
// of the items' amounts, and the list's committed values are its state after the last successful call
// (a failed call leaves list and items exactly as they were before the caller's change).
#include <cmath>
#include <random>

#include "SettleFixture.h"

namespace tarnwick::settle::testing {
namespace {

struct Snapshot {
  std::vector<std::vector<Variant>> rows;
  std::vector<std::pair<double, double>> items;
  bool operator==(const Snapshot&) const = default;
};

class AllocationProperty : public SettleFixture {
 protected:
  Snapshot Take() {
    Snapshot s;
    list_->SetFilter("");
    while (!list_->IsEOF()) {
      std::vector<Variant> row;
      for (int32_t c = 0; c < list_->FieldCount(); ++c) {
        row.push_back(list_->Value(c));
        EXPECT_EQ(list_->Value(c), list_->OriginalValue(c))
            << "an uncommitted change in column " << list_->FieldName(c);
      }
      s.rows.push_back(std::move(row));
      list_->MoveNext();
    }
    for (int32_t i = 1; i <= vo_->ItemCount(); ++i) {
      s.items.emplace_back(ItemValue(i, "isquantity"), ItemValue(i, "ismoney"));
    }
    return s;
  }

  // The item a row belongs to, as the attach mode sees it: its itemindex, else the item of its code.
  int32_t ItemOf(const std::vector<Variant>& row) {
    const int32_t index = frame::NullToLng(row[5]);
    if (index > 0) return index;
    const std::string code = frame::NullToStr(row[7]);
    for (int32_t i = 1; i <= vo_->ItemCount(); ++i) {
      if (frame::NullToStr(vo_->ItemValue(i, "cinvcode")) == code) return i;
    }
    return 0;
  }

  void ExpectInvariants(const Snapshot& s) {
    std::vector<double> quantity(s.items.size() + 1), amount(s.items.size() + 1);
    for (const auto& row : s.rows) {
      const int32_t item = ItemOf(row);
      if (item == 0) continue;
      quantity[item] += frame::NullToDbl(row[3]);
      amount[item] += frame::NullToDbl(row[4]);
    }
    double fee = 0;
    for (size_t i = 0; i < s.items.size(); ++i) {
      EXPECT_NEAR(s.items[i].first, quantity[i + 1], 1e-6) << "item " << i + 1 << " quantity";
      EXPECT_NEAR(s.items[i].second, amount[i + 1], 1e-6) << "item " << i + 1 << " amount";
      fee += s.items[i].second;
    }
    EXPECT_NEAR(frame::NullToDbl(omInRS_->Value("iMaterialFee")), fee, 1e-6);
  }
};

TEST_F(AllocationProperty, RandomTicksUnticksAndEditsKeepTheInvariants) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const int32_t mode = seed % 3 == 0 ? 2 : 1;
    const double sign = mode == 1 ? 1 : -1;
    Init();
    const char* codes[] = {"A", "B", "C", "X"};  // X has no item
    for (int i = 0; i < 3; ++i) AddItem(codes[i], sign * std::uniform_int_distribution<int>(0, 40)(rng));
    const int rows = 25;
    for (int32_t id = 1; id <= rows; ++id) {
      double need = sign * std::uniform_int_distribution<int>(0, 1200)(rng) / 100.0;
      if (rng() % 6 == 0) need = -need;  // returns
      const double cost = std::uniform_int_distribution<int>(1, 2000)(rng) / 100.0;
      AddRow({id, codes[rng() % 4], need, cost, need * sign < 0 ? 1 : 0});
    }
    Snapshot state = Take();
    ExpectInvariants(state);
    int successes = 0, failures = 0;
    for (int step = 0; step < 300; ++step) {
      const int32_t id = static_cast<int32_t>(rng() % rows) + 1;
      const double ims = RowValue(id, "imsquantity");
      const bool ticked = RowValue(id, "bselected") == 1;
      bool ok;
      switch (rng() % 3) {
        case 0:  // tick a row whose settled quantity is 0, as the host does
          if (ticked || ims != 0) continue;
          ok = Tick(id, mode);
          break;
        case 1:
          if (!ticked) continue;
          ok = Tick(id, mode, int32_t{0});
          break;
        default:
          ok = Edit(id, mode, std::uniform_int_distribution<int>(-1500, 1500)(rng) / 100.0);
          break;
      }
      const Snapshot after = Take();
      if (ok) {
        ++successes;
        ExpectInvariants(after);
        state = after;
      } else {
        ++failures;
        EXPECT_EQ(after, state) << "a failed call changed the list or an item";
      }
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(successes, 0);
    EXPECT_GT(failures, 0);  // the edits must have exercised the checks
  }
}

// Open quantities with more decimals than the quantity format: whatever the spreading, the ticks and the
// edits do, no row takes beyond its exact open quantity (at 15 significant digits), and the invariants
// above hold. The fault: a take rounded up at the quantity decimals (2.5 open took 3 at no decimals).
TEST_F(AllocationProperty, NoRowTakesBeyondItsExactOpenQuantity) {
  const frame::NumberFormat general;
  int capped = 0;  // rows whose rounded open quantity lies beyond the exact one, taken whole
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const int32_t mode = seed % 2 == 0 ? 2 : 1;
    const double sign = mode == 1 ? 1 : -1;
    info_->SetQuantityDecimals(static_cast<int16_t>(seed % 3));
    Init();
    const char* codes[] = {"A", "B", "C"};
    for (const char* code : codes) AddItem(code, sign * std::uniform_int_distribution<int>(0, 60)(rng));
    const int rows = 30;
    for (int32_t id = 1; id <= rows; ++id) {
      // Up to six decimals, half of them on a .5 of the format's last decimal or just above it.
      double need = sign * std::uniform_int_distribution<int>(0, 12'000'000)(rng) / 1e6;
      if (rng() % 2 == 0) need = sign * (std::floor(std::fabs(need)) + 0.5);
      AddRow({id, codes[rng() % 3], need, std::uniform_int_distribution<int>(1, 2000)(rng) / 100.0});
    }
    const auto expectWithin = [&] {
      for (int32_t id = 1; id <= rows; ++id) {
        const double ims = RowValue(id, "imsquantity");
        const double need = RowValue(id, "ineedmsquantity");
        if (ims * need > 0 && std::fabs(general.Round(ims)) > std::fabs(general.Round(need)))
          ADD_FAILURE() << "row " << id << " takes " << ims << " of " << need << " open";
        if (ims == need && std::fabs(strategy_->QuantityFormat().Round(need)) > std::fabs(need)) ++capped;
      }
    };
    ASSERT_TRUE(Spread(mode));
    ExpectInvariants(Take());
    expectWithin();
    for (int step = 0; step < 200; ++step) {
      const int32_t id = static_cast<int32_t>(rng() % rows) + 1;
      const bool ticked = RowValue(id, "bselected") == 1;
      switch (rng() % 3) {
        case 0:  // as the host does, only a row whose settled quantity is 0
          if (ticked || RowValue(id, "imsquantity") != 0) continue;
          Tick(id, mode);
          break;
        case 1:
          if (!ticked) continue;
          Tick(id, mode, int32_t{0});
          break;
        default:
          Edit(id, mode, RowValue(id, "ineedmsquantity") * (rng() % 2 == 0 ? 1.0 : 1.1));
          break;
      }
      ExpectInvariants(Take());
      expectWithin();
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(capped, 0);  // the rounding must have gone beyond some rows
}

}  // namespace
}  // namespace tarnwick::settle::testing

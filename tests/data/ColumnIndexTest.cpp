// The equality index of a column against a scan of the column, through changes that it takes in one by
// one and batches that make it build itself anew.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/automation/Variant.h"
#include "platform/data/ColumnStore.h"

namespace tarnwick::data {
namespace {

using automation::Variant;

std::vector<uint32_t> Scan(const ColumnStore& store, int32_t column, Cell key) {
  std::vector<uint32_t> rows;
  for (uint32_t row = 0; row < store.RowCount(); ++row) {
    if (!key.null && store.Get(column, row) == key) rows.push_back(row);
  }
  return rows;
}

TEST(ColumnIndex, AnswersAsAScanThroughChangesAndBatches) {
  ColumnStore store;
  const int32_t flag = store.AddColumn("bselected", FieldType::Integer);  // two values: few keys
  const int32_t code = store.AddColumn("cinvcode", FieldType::Text);      // many keys
  for (uint32_t row = 0; row < 2000; ++row) {
    store.AppendRow();
    store.Set(flag, row, Cell::OfInt(0));
    store.Set(code, row, store.ToCell(code, Variant("M" + std::to_string(row % 300))));
  }
  uint64_t state = 11;
  const auto Next = [&state](uint64_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % n;
  };
  const auto FlagKey = [&](uint64_t r) { return r == 2 ? Cell{} : Cell::OfInt(static_cast<int32_t>(r)); };
  const auto CodeKey = [&](uint64_t r) { return store.ToCell(code, Variant("M" + std::to_string(r))); };
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    // Runs of changes of every length, from one cell (taken in one by one) to a few hundred (more than
    // either column's index would take in).
    const uint64_t changes = Next(4) == 0 ? 1 + Next(400) : 1 + Next(3);
    for (uint64_t i = 0; i < changes; ++i) {
      const auto row = static_cast<uint32_t>(Next(store.RowCount()));
      if (Next(2) == 0) {
        store.Set(flag, row, FlagKey(Next(3)));
      } else {
        store.Set(code, row, CodeKey(Next(320)));
      }
    }
    if (Next(50) == 0) {
      const uint32_t keep = store.RowCount() - static_cast<uint32_t>(Next(20));
      store.TruncateRows(keep);
      for (uint32_t row = keep; row < 2000; ++row) {
        store.AppendRow();
        store.Set(flag, row, FlagKey(Next(3)));
      }
    }
    const Cell flagKey = FlagKey(Next(2));
    ASSERT_EQ(store.RowsWithKey(flag, flagKey), Scan(store, flag, flagKey));
    const Cell codeKey = CodeKey(Next(320));
    ASSERT_EQ(store.RowsWithKey(code, codeKey), Scan(store, code, codeKey));
  }
}

}  // namespace
}  // namespace tarnwick::data

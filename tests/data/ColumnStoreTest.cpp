// A column whose cells are all Null holds no slots until a value comes, whichever way it comes (a load,
// a set, a type taken from the value), and reads, indexes and grows like any other column meanwhile.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/Variant.h"
#include "platform/data/ColumnStore.h"

namespace tarnwick::data {
namespace {

using automation::Variant;

TEST(ColumnStore, AColumnOfNullsHoldsNoSlotsUntilAValueComes) {
  constexpr uint32_t kRows = 10000;
  struct Case {
    const char* name;
    FieldType type;
    void (*store)(ColumnStore&, int32_t column, uint32_t row);
    Variant expected;
  };
  const Case cases[] = {
      {"a text loaded", FieldType::Text,
       [](ColumnStore& s, int32_t c, uint32_t r) { s.LoadText(c, r, "red"); }, Variant("red")},
      {"an integer set", FieldType::Integer,
       [](ColumnStore& s, int32_t c, uint32_t r) { s.Set(c, r, s.ToCell(c, Variant(7))); }, Variant(7)},
      {"a real into an untyped column", FieldType::Unknown,
       [](ColumnStore& s, int32_t c, uint32_t r) { s.LoadReal(c, r, 2.5); }, Variant(2.5)},
      {"a real into an integer column", FieldType::Integer,
       [](ColumnStore& s, int32_t c, uint32_t r) { s.LoadReal(c, r, 2.5); }, Variant(2.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColumnStore store;
    const int32_t key = store.AddColumn("AutoID", FieldType::Integer);
    const int32_t free = store.AddColumn("cfree1", c.type);
    for (uint32_t row = 0; row < kRows; ++row) store.LoadInteger(key, store.AppendRow(), row);
    store.ShrinkToFit();
    const size_t hollow = store.ApproximateBytes();
    EXPECT_LT(hollow, kRows * sizeof(int32_t) + kRows) << "one column of slots and two bitmaps at most";

    // Reads, a Null set and a prefetch of a hollow column.
    EXPECT_TRUE(store.ValueAt(free, kRows - 1).IsNull());
    store.Set(free, 5, Cell{});
    store.Prefetch(free, kRows / 2);
    EXPECT_LE(store.ApproximateBytes(), hollow + 64) << "no slots yet";

    c.store(store, free, kRows - 2);
    EXPECT_GE(store.ApproximateBytes(), hollow + kRows) << "a slot of at least a byte per row";
    EXPECT_EQ(store.ValueAt(free, kRows - 2), c.expected);
    for (uint32_t row : {0u, 5u, kRows - 3, kRows - 1}) EXPECT_TRUE(store.ValueAt(free, row).IsNull()) << row;
    EXPECT_EQ(store.RowsWithKey(free, store.Get(free, kRows - 2)), (std::vector<uint32_t>{kRows - 2}));

    // Growing and shrinking keep the cells.
    store.AppendRow();
    store.TruncateRows(kRows - 1);
    store.ShrinkToFit();
    EXPECT_EQ(store.ValueAt(free, kRows - 2), c.expected);
    EXPECT_TRUE(store.ValueAt(free, 0).IsNull());
  }
}

// Codes take one byte per row while a column has at most 256 texts, then two, then four; every cell keeps
// its text through each widening, whether the new text comes by a load or by a set.
TEST(ColumnStore, TextCodesWidenAsTheTextsGrowInNumber) {
  constexpr uint32_t kRows = 70000;
  for (const bool bySet : {false, true}) {
    SCOPED_TRACE(bySet ? "set" : "loaded");
    ColumnStore store;
    const int32_t text = store.AddColumn("ccode", FieldType::Text);
    auto textOf = [](uint32_t row) { return "D" + std::to_string(row % 3 == 0 ? row : row % 7); };
    size_t bytes = 0;
    for (uint32_t row = 0; row < kRows; ++row) {
      store.AppendRow();
      if (bySet) {
        store.Set(text, row, store.ToCell(text, Variant(textOf(row))));
      } else {
        store.LoadText(text, row, textOf(row));
      }
      if (row == 200 || row == 1000 || row == kRows - 1) {
        store.ShrinkToFit();
        const size_t now = store.ApproximateBytes();
        EXPECT_GT(now, bytes) << row;
        bytes = now;
        for (uint32_t check : {0u, 1u, row / 2, row})
          EXPECT_EQ(store.ValueAt(text, check), Variant(textOf(check)));
      }
    }
    const Cell early = store.Get(text, 9);
    EXPECT_EQ(store.RowsWithKey(text, early), (std::vector<uint32_t>{9}));
    store.Set(text, 4, early);
    EXPECT_EQ(store.ValueAt(text, 4), Variant("D9"));
    EXPECT_EQ(store.ValueAt(text, kRows - 1), Variant(textOf(kRows - 1)));
  }
}

// A row loaded in one call is what the three calls one cell at a time make of it, for every storage
// into every column type (the conversions and promotions of the general way included), and texts that
// come again, at once or later, find their first code.
TEST(ColumnStore, ARowLoadedInOneCallIsWhatTheCallsOneByOneMake) {
  using Stored = ResultReader::StoredValue;
  using Storage = ResultReader::Storage;
  const auto Int = [](int64_t v) { return Stored{Storage::Integer, v, 0, {}}; };
  const auto Real = [](double v) { return Stored{Storage::Real, 0, v, {}}; };
  const auto Text = [](std::string_view v) { return Stored{Storage::Text, 0, 0, v}; };
  const Stored null{};
  const FieldType types[] = {FieldType::Integer, FieldType::Double,  FieldType::Text,
                             FieldType::Date,    FieldType::Boolean, FieldType::Unknown};
  // Each row holds one value per column type; the rows run down the values, so that every column gets
  // each kind in turn (an integer column meets a big integer, a real and a text, say).
  const std::vector<Stored> values = {
      Int(7), Int(5000000000), Real(2.5), Text("12"),   Text("2024-03-01"), Text("red"),
      null,   Text("red"),     Int(0),    Text("true"), Real(-0.0),         Text("2024-03-01")};
  ColumnStore oneCall;
  ColumnStore byCell;
  for (const FieldType type : types) {
    const std::string name = "c" + std::to_string(oneCall.ColumnCount());
    oneCall.AddColumn(name, type);
    byCell.AddColumn(name, type);
  }
  const size_t columns = std::size(types);
  const uint32_t rows = static_cast<uint32_t>(values.size());
  oneCall.AppendRows(rows);
  byCell.AppendRows(rows);
  std::vector<Stored> row(columns);
  for (uint32_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < columns; ++c) {
      row[c] = values[(r + c) % values.size()];
      const auto column = static_cast<int32_t>(c);
      switch (row[c].storage) {
        case Storage::Null:
          break;
        case Storage::Integer:
          byCell.LoadInteger(column, r, row[c].integer);
          break;
        case Storage::Real:
          byCell.LoadReal(column, r, row[c].real);
          break;
        case Storage::Text:
          byCell.LoadText(column, r, row[c].text);
          break;
      }
    }
    oneCall.LoadRow(r, row);
  }
  for (int32_t c = 0; c < oneCall.ColumnCount(); ++c) {
    SCOPED_TRACE("column of type " + std::string(FieldTypeName(types[c])));
    EXPECT_EQ(oneCall.Type(c), byCell.Type(c));
    for (uint32_t r = 0; r < rows; ++r) {
      const Variant a = oneCall.ValueAt(c, r);
      const Variant b = byCell.ValueAt(c, r);
      EXPECT_TRUE(a.type() == b.type() && a == b)
          << "row " << r << ": " << a.ToString() << " against " << b.ToString();
      EXPECT_EQ(oneCall.Get(c, r), byCell.Get(c, r)) << "row " << r;
    }
  }
}

}  // namespace
}  // namespace tarnwick::data

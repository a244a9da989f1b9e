// ColumnStore: the rows of a disconnected recordset, held column by column so that lists of a hundred
// thousand rows stay small. A column keeps one fixed-size slot per row in the storage of its type (32-bit
// integer, double, or a 32-bit code into the column's own string pool for text and dates, whose codes and
// free items repeat a lot) and a validity bitmap for Null. Per cell that is 4 or 8 bytes and one bit.
//
// Types. A column of a declared type keeps it; values of another storage are converted on load (a number
// into a text column is stored as its text; a real or an integer beyond 32 bits promotes an integer column
// to double). A column whose type is not known (FieldType::Unknown) takes its type from the values: all
// integers Integer, any real Double, any text Text. While such a column has held no value at all it is
// untyped, answers Double, and takes the type of the first value stored into it.
//
// Index. RowsWithKey answers "which rows hold exactly this value" from a hash index of the column, built on
// first use, so that an equality filter costs what it matches. Set records the rows it changes and the
// index takes them in at its next use; a batch of changes that would cost more than building the index
// drops it instead (see Set), so that changing an indexed column costs O(1) per cell either way.
//
// Thread-safety: none; owned by one recordset.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/automation/NameMemo.h"
#include "platform/automation/Variant.h"
#include "platform/data/Connection.h"
#include "platform/data/FieldType.h"

namespace tarnwick::data {

// How a column holds its cells.
enum class CellStorage : uint8_t { Int32, Real, Code };

// One cell as a column holds it: a 32-bit integer (sign-extended), the bits of a double or a string code,
// by the column's storage; `null` set for Null, the bits then being 0.
struct Cell {
  uint64_t bits = 0;
  bool null = true;

  static Cell OfInt(int32_t value) { return {static_cast<uint64_t>(static_cast<int64_t>(value)), false}; }
  static Cell OfReal(double value) { return {std::bit_cast<uint64_t>(value), false}; }
  static Cell OfCode(uint32_t code) { return {code, false}; }

  int32_t AsInt() const { return static_cast<int32_t>(static_cast<int64_t>(bits)); }
  double AsReal() const { return std::bit_cast<double>(bits); }
  uint32_t AsCode() const { return static_cast<uint32_t>(bits); }

  bool operator==(const Cell&) const = default;
};

class ColumnStore {
 public:
  ColumnStore();
  ~ColumnStore();
  ColumnStore(ColumnStore&&) noexcept;
  ColumnStore& operator=(ColumnStore&&) noexcept;

  // Adds a column after the others, with a Null cell in every existing row; returns its ordinal.
  int32_t AddColumn(std::string name, FieldType type);
  int32_t ColumnCount() const { return static_cast<int32_t>(columns_.size()); }
  // REQUIRES for the column accessors: 0 <= column < ColumnCount().
  const std::string& Name(int32_t column) const;
  // The column's type; an untyped column answers Double.
  FieldType Type(int32_t column) const;
  CellStorage StorageOf(int32_t column) const;
  bool IsUntyped(int32_t column) const;
  // The first column of that name, compared without regard to ASCII case, or -1.
  int32_t Find(std::string_view name) const;

  uint32_t RowCount() const { return rows_; }
  // Appends a row of Null cells; returns its number.
  uint32_t AppendRow();
  // Appends `count` rows of Null cells at once (cheaper than as many AppendRow calls); returns the number
  // of the first.
  uint32_t AppendRows(uint32_t count);
  // Drops the rows from `count` on. REQUIRES: count <= RowCount().
  void TruncateRows(uint32_t count);
  // Gives back the slack that growing by appends has left.
  void ShrinkToFit();
  // Bytes held by the cells, pools and indexes (the vectors' capacities, not the allocator's overhead).
  size_t ApproximateBytes() const;

  // Loading: a value as the database holds it, into a column of any type (see Types above).
  // REQUIRES: row < RowCount(); the cell is Null.
  void LoadInteger(int32_t column, uint32_t row, int64_t value);
  void LoadReal(int32_t column, uint32_t row, double value);
  void LoadText(int32_t column, uint32_t row, std::string_view value);
  // Loads one row as a reader gives it, value i into column i, each as the three calls above would (a
  // Null value leaves its cell Null). REQUIRES: row < RowCount(); its cells are Null;
  // values.size() <= ColumnCount().
  void LoadRow(uint32_t row, std::span<const ResultReader::StoredValue> values);

  // REQUIRES: row < RowCount().
  Cell Get(int32_t column, uint32_t row) const;
  // Stores a cell made for this column (by ToCell, or taken from Get). Keeps the column's index valid.
  void Set(int32_t column, uint32_t row, Cell cell);
  // Asks the processor to bring the cell into its cache, for a caller about to visit a row far from the
  // last one. Changes nothing. REQUIRES: row < RowCount().
  void Prefetch(int32_t column, uint32_t row) const;

  // The text of a code of a Code column.
  std::string_view Text(int32_t column, uint32_t code) const;
  // The code of a text in a Code column's pool, or nothing when no cell ever held that text.
  std::optional<uint32_t> FindCode(int32_t column, std::string_view text) const;

  // The value of a cell, typed by the column: Integer as a 32-bit integer, Boolean, Double, Text as a
  // string, Date as a date (as a string when the text is no date), Null as Null.
  automation::Variant ToVariant(int32_t column, Cell cell) const;
  // ToVariant(column, Get(column, row)), in one call. REQUIRES: row < RowCount().
  automation::Variant ValueAt(int32_t column, uint32_t row) const;
  // The cell that stores a value in the column, converting it to the column's type: into Integer rounded
  // half to even (Overflow 6 out of range), a text parsed as a number or raising Type mismatch (13); into
  // Text a number as its text; into Date a date, a date text or a date serial. Null and Empty give a Null
  // cell in every column; an object raises 13. An untyped column first takes the type of the value (a
  // 16/32-bit integer Integer, a double Double, a string Text, a date Date, a Boolean Boolean). Interns a
  // new text into the pool; raises before changing anything.
  Cell ToCell(int32_t column, const automation::Variant& value);
  // ToCell(column, value) and the cell the row holds now (Get after it), in one call: what a field's
  // write compares. REQUIRES: row < RowCount().
  struct CellChange {
    Cell cell;
    Cell old;
  };
  CellChange ToCellAt(int32_t column, uint32_t row, const automation::Variant& value);

  // The rows, ascending, whose cell equals `key` exactly (Null cells are never listed). Builds the
  // column's index on first use. The reference stays valid until the next change of the store.
  const std::vector<uint32_t>& RowsWithKey(int32_t column, Cell key);

 private:
  struct Column;

  // Inline: built position-independent, a function of the library is otherwise called, not inlined,
  // even from this class's own file.
  Column& At(int32_t column) { return *columns_[static_cast<size_t>(column)]; }
  const Column& At(int32_t column) const { return *columns_[static_cast<size_t>(column)]; }
  void BuildIndex(int32_t column);
  // Brings the column's index up to date with the changes since its last use. REQUIRES: it has one.
  void ApplyPending(int32_t column);

  // Names compared without regard to ASCII case, looked up without building a lower-cased copy.
  struct NoCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const;
  };
  struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };

  std::vector<std::unique_ptr<Column>> columns_;
  std::unordered_map<std::string, int32_t, NoCaseHash, NoCaseEqual> names_;
  // Find's answers for the names asked lately; an ordinal never changes once a name has it.
  mutable automation::NameMemo recent_;
  uint32_t rows_ = 0;
};

}  // namespace tarnwick::data

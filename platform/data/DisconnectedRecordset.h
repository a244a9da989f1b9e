// DisconnectedRecordset: the project's Recordset (see Recordset.h for the behaviour it promises): rows read
// once from a query, or fabricated, then worked on in memory with a client-side cursor and batch-optimistic
// locking. Nothing is ever written back to a database.
//
// Storage. The rows live in a ColumnStore (typed columns, texts dictionary-encoded). Committed values are
// kept only for the cells changed since the last UpdateBatch, as a chain of (column, committed cell) per
// changed row, so UpdateBatch and CancelBatch cost the changed cells and added rows, not the list size. A
// cell set to the value it already holds records nothing.
//
// Choices within the contract:
// - Rows added by AddNew since the last UpdateBatch have no committed value: OriginalValue reads Null, and
//   CancelBatch removes them. Update ends the edit; the row stays pending until UpdateBatch.
// - After CancelBatch the current row stays where it was; when it was a removed row, the set stands at EOF.
// - A row added under a filter stays visible, and edited rows keep their visibility, until the filter is
//   set again. A filter that opens with equality clauses joined by AND (`code='A01' and cfree2='red'`) is
//   answered from an index of the first such column and costs the rows it matches.
// - Empty stored into a field is taken as Null.
// - Close drops rows, filter and fields, except the fields appended to a fabricated recordset, which stay
//   so that it can be opened again; Open of a query replaces them.
// - The lock type is not enforced (every recordset is updatable); the cursor is always client-side and
//   static, whatever cursor location or type is asked for. The cursor location cannot change while open
//   (3705). AppendField on an open recordset raises 3705; an empty or repeated name, or FieldType::Unknown,
//   raises 3001; OpenFabricated without fields raises 3001.
// Thread-safety: apartment-bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/data/ColumnStore.h"
#include "platform/data/Recordset.h"

namespace tarnwick::data {

class DisconnectedRecordset final : public Recordset {
 public:
  DisconnectedRecordset() = default;

  ObjectState State() const override { return state_; }
  CursorLocation GetCursorLocation() const override { return location_; }
  void SetCursorLocation(CursorLocation location) override;

  void Open(std::string_view source, Connection& conn, CursorType cursor, LockType lock) override;
  void OpenFabricated() override;
  void AppendField(std::string_view name, FieldType type) override;
  void Close() override;
  void Detach() override;

  int32_t FieldCount() const override;
  std::string FieldName(int32_t ordinal) const override;
  FieldType FieldTypeOf(int32_t ordinal) const override;
  int32_t FieldOrdinal(std::string_view name) const override;
  int32_t FindField(std::string_view name) const override;

  using Recordset::OriginalValue;
  using Recordset::SetValue;
  using Recordset::Value;
  automation::Variant Value(int32_t ordinal) const override;
  automation::Variant OriginalValue(int32_t ordinal) const override;
  void SetValue(int32_t ordinal, const automation::Variant& value) override;

  bool IsBOF() const override;
  bool IsEOF() const override;
  void MoveFirst() override;
  void MoveLast() override;
  void MoveNext() override;
  void MovePrevious() override;
  int32_t RecordCount() const override;

  void SetFilter(std::string_view criteria) override;
  std::string Filter() const override;

  void AddNew() override;
  void Update() override;
  void UpdateBatch() override;
  void CancelBatch() override;

  // Rows with changes since the last UpdateBatch: rows with a changed cell, and rows added.
  int32_t PendingRowCount() const;
  // Whether the recordset still refers to the connection it was opened on (Detach forgets it).
  bool IsConnected() const { return connection_ != nullptr; }
  // Bytes held by the rows, their committed values, the filter and the indexes.
  size_t ApproximateBytes() const;

 private:
  static constexpr uint32_t kClean = 0xFFFFFFFFu;

  // The committed value of one changed cell; `next` links the changed cells of the same row. Packed into
  // 20 bytes (the value's bits as two halves, Null as the top bit of the column), since a reset of a whole
  // list records one for each cell it changes.
  struct CommittedCell {
    uint32_t row;
    uint32_t next;
    uint32_t column_null;
    uint32_t bits_low;
    uint32_t bits_high;

    static CommittedCell Of(uint32_t row, int32_t column, uint32_t next, Cell value) {
      return {row, next, static_cast<uint32_t>(column) | (value.null ? kNullBit : 0u),
              static_cast<uint32_t>(value.bits), static_cast<uint32_t>(value.bits >> 32)};
    }
    int32_t Column() const { return static_cast<int32_t>(column_null & ~kNullBit); }
    Cell Value() const {
      return {(static_cast<uint64_t>(bits_high) << 32) | bits_low, (column_null & kNullBit) != 0};
    }
    static constexpr uint32_t kNullBit = 0x80000000u;
  };

  // The checks of every field access, inline; the raising is not.
  void RequireOpen() const {
    if (state_ != ObjectState::Open) [[unlikely]]
      RaiseClosed();
  }
  void RequireClosed() const;
  void CheckOrdinal(int32_t ordinal) const {
    if (ordinal < 0 || ordinal >= store_.ColumnCount()) [[unlikely]]
      RaiseNoField();
  }
  // The row under the cursor; raises 3021 when there is none.
  uint32_t CurrentRow() const {
    if (position_ < 0 || position_ >= ViewSize()) [[unlikely]]
      RaiseNoCurrentRow();
    return filtered_ ? visible_[static_cast<size_t>(position_)] : static_cast<uint32_t>(position_);
  }
  int64_t ViewSize() const {
    return filtered_ ? static_cast<int64_t>(visible_.size()) : static_cast<int64_t>(store_.RowCount());
  }
  [[noreturn]] static void RaiseClosed();
  [[noreturn]] static void RaiseNoField();
  [[noreturn]] static void RaiseNoCurrentRow();
  // Inline, as the checks above: a function of the library with external linkage is one that the
  // compiler, building position-independent code, does not inline even in its own file.
  bool AtBOF() const { return position_ < 0 || ViewSize() == 0; }
  bool AtEOF() const { return position_ >= ViewSize() || ViewSize() == 0; }
  const CommittedCell* FindCommitted(uint32_t row, int32_t column) const {
    for (uint32_t i = first_committed_[row]; i != kClean; i = committed_[i].next) {
      if (committed_[i].Column() == column) return &committed_[i];
    }
    return nullptr;
  }
  // Opens on `store`, standing on its first row.
  void OpenOn(ColumnStore store, Connection* connection);
  // Under a filter the visible rows lie apart, so that each row's cells come from memory: on a move, the
  // cells of the next visible row in the columns used on the row just left are asked for ahead.
  void Touch(int32_t ordinal) const { touched_ |= uint64_t{1} << (ordinal & 63); }
  void PrefetchNextVisible();

  ObjectState state_ = ObjectState::Closed;
  CursorLocation location_ = CursorLocation::Client;
  Connection* connection_ = nullptr;
  ColumnStore store_;
  std::vector<std::pair<std::string, FieldType>> appended_;  // fields of a fabricated recordset

  std::string filter_;
  bool filtered_ = false;
  std::vector<uint32_t> visible_;  // under a filter: the visible rows, ascending
  int64_t position_ = 0;           // in the view (all rows, or visible_): -1 is BOF, ViewSize() is EOF

  uint32_t committed_rows_ = 0;            // rows from this number on were added since the last commit
  std::vector<CommittedCell> committed_;   // in the order of their first change
  std::vector<uint32_t> first_committed_;  // per row: its last recorded CommittedCell, or kClean
  uint32_t changed_rows_ = 0;              // rows below committed_rows_ with a recorded cell
  mutable uint64_t touched_ = 0;           // bit c % 64: column c read or written since the last move
};

}  // namespace tarnwick::data

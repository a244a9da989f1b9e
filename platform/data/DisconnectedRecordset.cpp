#include "platform/data/DisconnectedRecordset.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <utility>

#include "platform/automation/Error.h"
#include "platform/data/RecordsetFilter.h"

namespace tarnwick::data {
namespace {

using automation::Variant;
namespace errc = automation::errc;

constexpr const char* kSource = "Recordset";

// The arena of committed cells keeps its capacity between commits, so that a tick allocates nothing; after
// a commit of a large batch (a reset of the whole list) it gives the memory back.
constexpr size_t kKeptCommittedCapacity = 4096;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

ColumnStore ReadAll(ResultReader& reader) {
  ColumnStore store;
  const std::vector<ColumnInfo>& columns = reader.Columns();
  for (const ColumnInfo& info : columns) store.AddColumn(info.name, info.type);
  const int count = static_cast<int>(columns.size());
  // Rows are added in growing batches, the unused ones dropped at the end: adding one row touches every
  // column, which cost a tenth of reading a list.
  // A row is read in one call of the reader and loaded in one call of the store.
  std::vector<ResultReader::StoredValue> values(static_cast<size_t>(count));
  uint32_t row = 0;
  while (reader.Next()) {
    if (row == store.RowCount()) store.AppendRows(std::clamp<uint32_t>(row, 256, 1u << 16));
    reader.ReadRow(values);
    store.LoadRow(row, values);
    ++row;
  }
  store.TruncateRows(row);
  store.ShrinkToFit();
  return store;
}

std::atomic<RecordsetFactory> gRecordsetFactory{nullptr};

}  // namespace

RecordsetRef NewRecordset() {
  if (const RecordsetFactory factory = gRecordsetFactory.load()) return factory();
  return std::make_shared<DisconnectedRecordset>();
}

RecordsetFactory SetRecordsetFactory(RecordsetFactory factory) {
  return gRecordsetFactory.exchange(factory);
}

void DisconnectedRecordset::RaiseClosed() {
  automation::Raise(errc::kObjectClosed, kSource);
}

void DisconnectedRecordset::RaiseNoField() {
  automation::Raise(errc::kItemNotFound, kSource);
}

void DisconnectedRecordset::RaiseNoCurrentRow() {
  automation::Raise(errc::kNoCurrentRecord, kSource);
}

void DisconnectedRecordset::RequireClosed() const {
  if (state_ != ObjectState::Closed) automation::Raise(errc::kObjectOpen, kSource);
}

void DisconnectedRecordset::SetCursorLocation(CursorLocation location) {
  RequireClosed();
  location_ = location;
}

void DisconnectedRecordset::OpenOn(ColumnStore store, Connection* connection) {
  store_ = std::move(store);
  connection_ = connection;
  filter_.clear();
  filtered_ = false;
  visible_ = {};
  position_ = 0;
  committed_rows_ = store_.RowCount();
  committed_ = {};
  first_committed_.assign(store_.RowCount(), kClean);
  changed_rows_ = 0;
  state_ = ObjectState::Open;
}

void DisconnectedRecordset::Open(std::string_view source, Connection& conn, CursorType /*cursor*/,
                                 LockType /*lock*/) {
  RequireClosed();
  std::unique_ptr<ResultReader> reader = conn.Query(source);
  ColumnStore store = ReadAll(*reader);
  appended_.clear();
  OpenOn(std::move(store), &conn);
}

void DisconnectedRecordset::OpenFabricated() {
  RequireClosed();
  if (appended_.empty())
    automation::Raise(errc::kArgumentsWrong, kSource, "A fabricated recordset needs at least one field.");
  ColumnStore store;
  for (const auto& [name, type] : appended_) store.AddColumn(name, type);
  OpenOn(std::move(store), nullptr);
}

void DisconnectedRecordset::AppendField(std::string_view name, FieldType type) {
  RequireClosed();
  if (Trim(name).empty()) automation::Raise(errc::kArgumentsWrong, kSource, "A field needs a name.");
  if (type == FieldType::Unknown)
    automation::Raise(errc::kArgumentsWrong, kSource, "The field '" + std::string(name) + "' needs a type.");
  for (const auto& field : appended_) {
    if (automation::NameEquals(field.first, name))
      automation::Raise(errc::kArgumentsWrong, kSource,
                        "The field '" + std::string(name) + "' already exists.");
  }
  appended_.emplace_back(std::string(name), type);
}

void DisconnectedRecordset::Close() {
  RequireOpen();
  store_ = ColumnStore();
  connection_ = nullptr;
  filter_.clear();
  filtered_ = false;
  visible_ = {};
  position_ = 0;
  committed_rows_ = 0;
  committed_ = {};
  first_committed_ = {};
  changed_rows_ = 0;
  state_ = ObjectState::Closed;
}

void DisconnectedRecordset::Detach() {
  RequireOpen();
  connection_ = nullptr;
}

int32_t DisconnectedRecordset::FieldCount() const {
  RequireOpen();
  return store_.ColumnCount();
}

std::string DisconnectedRecordset::FieldName(int32_t ordinal) const {
  RequireOpen();
  CheckOrdinal(ordinal);
  return store_.Name(ordinal);
}

FieldType DisconnectedRecordset::FieldTypeOf(int32_t ordinal) const {
  RequireOpen();
  CheckOrdinal(ordinal);
  return store_.Type(ordinal);
}

int32_t DisconnectedRecordset::FieldOrdinal(std::string_view name) const {
  RequireOpen();
  const int32_t ordinal = store_.Find(name);
  if (ordinal < 0) {
    automation::Raise(errc::kItemNotFound, kSource,
                      automation::StandardDescription(errc::kItemNotFound) + " (" + std::string(name) + ")");
  }
  return ordinal;
}

int32_t DisconnectedRecordset::FindField(std::string_view name) const {
  RequireOpen();
  return store_.Find(name);
}

Variant DisconnectedRecordset::Value(int32_t ordinal) const {
  RequireOpen();
  CheckOrdinal(ordinal);
  Touch(ordinal);
  return store_.ValueAt(ordinal, CurrentRow());
}

Variant DisconnectedRecordset::OriginalValue(int32_t ordinal) const {
  RequireOpen();
  CheckOrdinal(ordinal);
  Touch(ordinal);
  const uint32_t row = CurrentRow();
  if (row >= committed_rows_) return Variant::Null();
  const CommittedCell* committed = FindCommitted(row, ordinal);
  return store_.ToVariant(ordinal, committed ? committed->Value() : store_.Get(ordinal, row));
}

void DisconnectedRecordset::SetValue(int32_t ordinal, const Variant& value) {
  RequireOpen();
  CheckOrdinal(ordinal);
  Touch(ordinal);
  const uint32_t row = CurrentRow();
  const auto [cell, old] = store_.ToCellAt(ordinal, row, value);
  if (cell == old) return;
  // A row added since the last commit goes away whole on CancelBatch: its cells need no committed value.
  if (row < committed_rows_ && FindCommitted(row, ordinal) == nullptr) {
    const uint32_t head = first_committed_[row];
    committed_.push_back(CommittedCell::Of(row, ordinal, head, old));
    first_committed_[row] = static_cast<uint32_t>(committed_.size() - 1);
    if (head == kClean) ++changed_rows_;
  }
  store_.Set(ordinal, row, cell);
}

bool DisconnectedRecordset::IsBOF() const {
  RequireOpen();
  return AtBOF();
}

bool DisconnectedRecordset::IsEOF() const {
  RequireOpen();
  return AtEOF();
}

void DisconnectedRecordset::MoveFirst() {
  RequireOpen();
  position_ = 0;
}

void DisconnectedRecordset::MoveLast() {
  RequireOpen();
  // On an empty set this leaves BOF and EOF both set, as MoveFirst does.
  position_ = ViewSize() == 0 ? 0 : ViewSize() - 1;
}

void DisconnectedRecordset::MoveNext() {
  RequireOpen();
  if (AtEOF()) automation::Raise(errc::kNoCurrentRecord, kSource);
  ++position_;
  if (filtered_) PrefetchNextVisible();
}

void DisconnectedRecordset::PrefetchNextVisible() {
  const size_t next = static_cast<size_t>(position_) + 1;
  if (touched_ != 0 && next < visible_.size()) {
    const uint32_t row = visible_[next];
    const int32_t columns = std::min<int32_t>(store_.ColumnCount(), 64);
    for (int32_t column = 0; column < columns; ++column) {
      if ((touched_ >> column) & 1) store_.Prefetch(column, row);
    }
    __builtin_prefetch(first_committed_.data() + row);
  }
  touched_ = 0;
}

void DisconnectedRecordset::MovePrevious() {
  RequireOpen();
  if (AtBOF()) automation::Raise(errc::kNoCurrentRecord, kSource);
  --position_;
}

int32_t DisconnectedRecordset::RecordCount() const {
  RequireOpen();
  return static_cast<int32_t>(ViewSize());
}

void DisconnectedRecordset::SetFilter(std::string_view criteria) {
  RequireOpen();
  if (Trim(criteria).empty()) {
    filter_.clear();
    filtered_ = false;
    visible_ = {};
    position_ = 0;
    return;
  }
  // Everything that can fail comes before the first change, so a refused filter leaves the old one.
  const RecordsetFilter filter = RecordsetFilter::Compile(criteria, store_);
  std::vector<uint32_t> rows;
  if (const std::optional<RecordsetFilter::Equality> eq = filter.LeadingEquality()) {
    if (!eq->matches_nothing) {
      const std::vector<uint32_t>& candidates = store_.RowsWithKey(eq->column, eq->key);
      if (filter.IsLeadingEqualityAlone()) {
        rows = candidates;  // each holds the key, so each matches: no need to read the rows
      } else {
        rows.reserve(candidates.size());
        for (const uint32_t row : candidates) {
          if (filter.Matches(store_, row)) rows.push_back(row);
        }
      }
    }
  } else {
    for (uint32_t row = 0; row < store_.RowCount(); ++row) {
      if (filter.Matches(store_, row)) rows.push_back(row);
    }
  }
  std::string text(criteria);
  visible_ = std::move(rows);
  filter_ = std::move(text);
  filtered_ = true;
  position_ = 0;
}

std::string DisconnectedRecordset::Filter() const {
  RequireOpen();
  return filter_;
}

void DisconnectedRecordset::AddNew() {
  RequireOpen();
  first_committed_.reserve(first_committed_.size() + 1);
  if (filtered_) visible_.reserve(visible_.size() + 1);
  const uint32_t row = store_.AppendRow();
  first_committed_.push_back(kClean);
  if (filtered_) {
    visible_.push_back(row);
    position_ = static_cast<int64_t>(visible_.size()) - 1;
  } else {
    position_ = row;
  }
}

void DisconnectedRecordset::Update() {
  RequireOpen();
}

void DisconnectedRecordset::UpdateBatch() {
  RequireOpen();
  for (const CommittedCell& cell : committed_) first_committed_[cell.row] = kClean;
  committed_.clear();
  if (committed_.capacity() > kKeptCommittedCapacity) committed_.shrink_to_fit();
  changed_rows_ = 0;
  committed_rows_ = store_.RowCount();
}

void DisconnectedRecordset::CancelBatch() {
  RequireOpen();
  for (const CommittedCell& cell : committed_) {
    store_.Set(cell.Column(), cell.row, cell.Value());
    first_committed_[cell.row] = kClean;
  }
  committed_.clear();
  if (committed_.capacity() > kKeptCommittedCapacity) committed_.shrink_to_fit();
  changed_rows_ = 0;
  if (store_.RowCount() > committed_rows_) {
    store_.TruncateRows(committed_rows_);
    first_committed_.resize(committed_rows_);
    // Added rows are the highest numbers, so under a filter they are the tail of the visible rows.
    while (!visible_.empty() && visible_.back() >= committed_rows_) visible_.pop_back();
    if (position_ > ViewSize()) position_ = ViewSize();
  }
}

int32_t DisconnectedRecordset::PendingRowCount() const {
  RequireOpen();
  return static_cast<int32_t>(changed_rows_ + (store_.RowCount() - committed_rows_));
}

size_t DisconnectedRecordset::ApproximateBytes() const {
  return store_.ApproximateBytes() + committed_.capacity() * sizeof(CommittedCell) +
         first_committed_.capacity() * sizeof(uint32_t) + visible_.capacity() * sizeof(uint32_t);
}

}  // namespace tarnwick::data

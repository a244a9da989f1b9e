#include "platform/data/ColumnStore.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "platform/automation/Error.h"
#include "platform/automation/Object.h"

namespace tarnwick::data {
namespace {

using automation::Variant;
using automation::VarType;

constexpr const char* kSource = "Recordset";

// The distinct texts of one column, back to back in one buffer, found again through an open-addressing
// table of codes. A code is the text's position in the order of first appearance; codes are never reused,
// so a committed cell keeps its text however the column changes afterwards.
class StringPool {
 public:
  uint32_t size() const { return static_cast<uint32_t>(offsets_.size() - 1); }

  std::string_view Get(uint32_t code) const {
    return std::string_view(bytes_).substr(offsets_[code], offsets_[code + 1] - offsets_[code]);
  }

  std::optional<uint32_t> Find(std::string_view text) const {
    if (slots_.empty()) return std::nullopt;
    const size_t mask = slots_.size() - 1;
    for (size_t i = Hash(text) & mask;; i = (i + 1) & mask) {
      const uint32_t slot = slots_[i];
      if (slot == 0) return std::nullopt;
      if (Get(slot - 1) == text) return slot - 1;
    }
  }

  uint32_t Intern(std::string_view text) {
    if (const std::optional<uint32_t> code = Find(text)) return *code;
    if (bytes_.size() + text.size() > std::numeric_limits<uint32_t>::max())
      automation::Raise(automation::errc::kOutOfMemory, kSource);
    // Keeping the table at most half full keeps probe runs short.
    if ((static_cast<size_t>(size()) + 1) * 2 > slots_.size())
      Rehash(std::max<size_t>(16, slots_.size() * 2));
    const uint32_t code = size();
    offsets_.reserve(offsets_.size() + 1);
    bytes_.append(text);
    offsets_.push_back(static_cast<uint32_t>(bytes_.size()));
    Place(code);
    return code;
  }

  void ShrinkToFit() {
    bytes_.shrink_to_fit();
    offsets_.shrink_to_fit();
  }

  size_t Bytes() const {
    return bytes_.capacity() + offsets_.capacity() * sizeof(uint32_t) + slots_.capacity() * sizeof(uint32_t);
  }

 private:
  // The texts are short codes and dates: their 8-byte words multiplied in, then the bits mixed so that
  // the low ones, which pick the slot, depend on all of them. Inline, where a library hash is a call.
  static size_t Hash(std::string_view text) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
    const char* at = text.data();
    size_t left = text.size();
    for (; left >= 8; at += 8, left -= 8) {
      uint64_t word;
      std::memcpy(&word, at, sizeof word);
      h = std::rotl((h ^ word) * 0xBF58476D1CE4E5B9ull, 29);
    }
    if (left > 0) {
      uint64_t word = 0;
      for (size_t i = 0; i < left; ++i) word |= uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
      h = std::rotl((h ^ word) * 0xBF58476D1CE4E5B9ull, 29);
    }
    h ^= h >> 31;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
    return static_cast<size_t>(h);
  }

  void Place(uint32_t code) {
    const size_t mask = slots_.size() - 1;
    size_t i = Hash(Get(code)) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = code + 1;
  }

  void Rehash(size_t slot_count) {
    slots_.assign(slot_count, 0);
    for (uint32_t code = 0; code < size(); ++code) Place(code);
  }

  std::string bytes_;
  std::vector<uint32_t> offsets_{0};  // text i is bytes_[offsets_[i], offsets_[i + 1])
  std::vector<uint32_t> slots_;       // code + 1; 0 marks a free slot
};

CellStorage StorageFor(FieldType type) {
  switch (type) {
    case FieldType::Double:
      return CellStorage::Real;
    case FieldType::Text:
    case FieldType::Date:
      return CellStorage::Code;
    case FieldType::Unknown:  // untyped: only Null cells, kept in the smallest storage
    case FieldType::Integer:
    case FieldType::Boolean:
      break;
  }
  return CellStorage::Int32;
}

bool FitsInt32(int64_t value) {
  return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return automation::NameEquals(a, b);
}

double DateSerialOf(std::string_view text) {
  try {
    return Variant::DateFromText(text).AsDateSerial();
  } catch (const automation::Error&) {
    return std::numeric_limits<double>::quiet_NaN();
  }
}

}  // namespace

using Index = std::unordered_map<uint64_t, std::vector<uint32_t>>;

struct ColumnStore::Column {
  std::string name;
  FieldType type = FieldType::Unknown;
  bool untyped = false;   // declared Unknown and no value held yet
  bool inferred = false;  // the type was taken from the values, not declared
  CellStorage storage = CellStorage::Int32;
  // While every cell is Null the column holds no slots, only the validity bitmap: the lists' free items
  // past the first few are Null in every row, and a slot per row of each would cost more than the rows'
  // other columns.
  bool hollow = true;
  uint32_t length = 0;  // rows, as last resized
  std::vector<int32_t> ints;
  std::vector<double> reals;
  // The codes of a text column, each in as few bytes as the largest code so far needs (1, 2 or 4): the
  // codes of a list's columns (a voucher type, a vendor, a material, a date) mostly fit in one or two.
  std::vector<uint8_t> codes;
  uint8_t code_width = 1;
  uint32_t last_code = std::numeric_limits<uint32_t>::max();  // the code Intern gave last
  std::vector<uint64_t> valid;                                // bit set: the cell is not Null
  StringPool pool;
  std::vector<double> serials;  // Date columns: the date serial of each code, NaN for a text that is no date
  std::unique_ptr<Index> index;
  // Rows whose cell changed since the index was last brought up to date, each with the key it had before
  // (the first of several changes is enough: the row was never listed under the later ones).
  struct Change {
    uint32_t row;
    std::optional<uint64_t> old_key;
  };
  std::vector<Change> pending;

  void DropIndex() {
    index.reset();
    pending.clear();
    pending.shrink_to_fit();
  }

  bool IsValid(uint32_t row) const { return (valid[row >> 6] >> (row & 63)) & 1; }

  void SetValid(uint32_t row, bool on) {
    const uint64_t bit = uint64_t{1} << (row & 63);
    if (on) {
      valid[row >> 6] |= bit;
    } else {
      valid[row >> 6] &= ~bit;
    }
  }

  void Resize(uint32_t count) {
    if (!hollow) ResizeSlots(count);
    valid.resize((static_cast<size_t>(count) + 63) / 64);
    if (count % 64 != 0) valid.back() &= (uint64_t{1} << (count % 64)) - 1;
    length = count;
  }

  void ResizeSlots(uint32_t count) {
    switch (storage) {
      case CellStorage::Int32:
        ints.resize(count);
        break;
      case CellStorage::Real:
        reals.resize(count);
        break;
      case CellStorage::Code:
        codes.resize(static_cast<size_t>(count) * code_width);
        break;
    }
  }

  // Gives a hollow column its slots, for a value about to be stored.
  void Fill() {
    if (!hollow) return;
    ResizeSlots(length);
    hollow = false;
  }

  uint32_t Intern(std::string_view text) {
    // A list's texts come in runs (its voucher type, its vendor, the dates in order): the text interned
    // last is compared before the pool is searched.
    if (last_code < pool.size() && pool.Get(last_code) == text) return last_code;
    const uint32_t code = pool.Intern(text);
    last_code = code;
    if (type == FieldType::Date && serials.size() < pool.size()) serials.push_back(DateSerialOf(text));
    return code;
  }

  // The key of a cell in the index: equal keys for equal values; nothing for cells that equal nothing.
  std::optional<uint64_t> KeyOf(Cell cell) const {
    if (cell.null) return std::nullopt;
    if (storage == CellStorage::Real) {
      const double value = cell.AsReal();
      if (std::isnan(value)) return std::nullopt;
      if (value == 0) return 0;  // 0 and -0 are the same value
    }
    return cell.bits;
  }

  // Switches the column to another type whose storage holds none of the current cells' values: only for
  // a column whose cells are all Null.
  void Retype(FieldType new_type, uint32_t rows) {
    type = new_type;
    untyped = false;
    ints = {};
    reals = {};
    codes = {};
    code_width = 1;
    hollow = true;
    DropIndex();
    storage = StorageFor(new_type);
    Resize(rows);
  }

  void PromoteToReal(uint32_t rows) {
    reals.assign(rows, 0);
    for (uint32_t row = 0; row < rows; ++row) {
      if (IsValid(row)) reals[row] = ints[row];
    }
    ints = {};
    hollow = false;
    DropIndex();
    type = FieldType::Double;
    storage = CellStorage::Real;
  }

  void PromoteToText(uint32_t rows) {
    const FieldType old_type = type;
    type = FieldType::Text;
    code_width = 1;
    codes.assign(rows, 0);
    for (uint32_t row = 0; row < rows; ++row) {
      if (!IsValid(row)) continue;
      std::string text;
      switch (old_type) {
        case FieldType::Boolean:
          text = ints[row] != 0 ? "True" : "False";
          break;
        case FieldType::Double:
          text = automation::FormatNumber(reals[row]);
          break;
        default:
          text = std::to_string(ints[row]);
          break;
      }
      SetCode(row, Intern(text));
    }
    ints = {};
    reals = {};
    hollow = false;
    DropIndex();
    storage = CellStorage::Code;
  }

  uint32_t CodeAt(uint32_t row) const {
    const uint8_t* at = codes.data() + static_cast<size_t>(row) * code_width;
    switch (code_width) {
      case 1:
        return *at;
      case 2: {
        uint16_t code;
        std::memcpy(&code, at, sizeof code);
        return code;
      }
      default: {
        uint32_t code;
        std::memcpy(&code, at, sizeof code);
        return code;
      }
    }
  }

  // REQUIRES: the column has its slots.
  void SetCode(uint32_t row, uint32_t code) {
    const uint8_t needed = code <= 0xFF ? 1 : code <= 0xFFFF ? 2 : 4;
    if (needed > code_width) Widen(needed);
    uint8_t* at = codes.data() + static_cast<size_t>(row) * code_width;
    switch (code_width) {
      case 1:
        *at = static_cast<uint8_t>(code);
        break;
      case 2: {
        const auto narrow = static_cast<uint16_t>(code);
        std::memcpy(at, &narrow, sizeof narrow);
        break;
      }
      default:
        std::memcpy(at, &code, sizeof code);
        break;
    }
  }

  void Widen(uint8_t width) {
    std::vector<uint8_t> wider(static_cast<size_t>(length) * width, 0);
    const uint8_t old_width = code_width;
    for (uint32_t row = 0; row < length; ++row) {
      const uint32_t code = CodeAt(row);
      code_width = width;
      uint8_t* at = wider.data() + static_cast<size_t>(row) * width;
      if (width == 2) {
        const auto narrow = static_cast<uint16_t>(code);
        std::memcpy(at, &narrow, sizeof narrow);
      } else {
        std::memcpy(at, &code, sizeof code);
      }
      code_width = old_width;
    }
    codes = std::move(wider);
    code_width = width;
  }

  void StoreInt(uint32_t row, int32_t value) {
    Fill();
    ints[row] = value;
    SetValid(row, true);
  }
  void StoreReal(uint32_t row, double value) {
    Fill();
    reals[row] = value;
    SetValid(row, true);
  }
  void StoreText(uint32_t row, std::string_view text) {
    const uint32_t code = Intern(text);
    Fill();
    SetCode(row, code);
    SetValid(row, true);
  }
};

size_t ColumnStore::NoCaseHash::operator()(std::string_view s) const {
  size_t h = 1469598103934665603ull;  // FNV-1a over the lower-cased bytes
  for (const char ch : s) {
    h ^= static_cast<unsigned char>(automation::AsciiLower(ch));
    h *= 1099511628211ull;
  }
  return h;
}

bool ColumnStore::NoCaseEqual::operator()(std::string_view a, std::string_view b) const {
  return EqualsNoCase(a, b);
}

ColumnStore::ColumnStore() = default;
ColumnStore::~ColumnStore() = default;
ColumnStore::ColumnStore(ColumnStore&&) noexcept = default;
ColumnStore& ColumnStore::operator=(ColumnStore&&) noexcept = default;

int32_t ColumnStore::AddColumn(std::string name, FieldType type) {
  auto c = std::make_unique<Column>();
  c->name = std::move(name);
  c->type = type;
  c->untyped = c->inferred = type == FieldType::Unknown;
  c->storage = StorageFor(type);
  c->Resize(rows_);
  const auto ordinal = static_cast<int32_t>(columns_.size());
  columns_.reserve(columns_.size() + 1);
  names_.emplace(c->name, ordinal);  // a repeated name keeps answering the first column
  columns_.push_back(std::move(c));
  return ordinal;
}

const std::string& ColumnStore::Name(int32_t column) const {
  return At(column).name;
}

FieldType ColumnStore::Type(int32_t column) const {
  const Column& c = At(column);
  return c.untyped ? FieldType::Double : c.type;
}

CellStorage ColumnStore::StorageOf(int32_t column) const {
  return At(column).storage;
}

bool ColumnStore::IsUntyped(int32_t column) const {
  return At(column).untyped;
}

int32_t ColumnStore::Find(std::string_view name) const {
  if (const int32_t ordinal = recent_.Find(name); ordinal >= 0) return ordinal;
  const auto it = names_.find(name);
  if (it == names_.end()) return -1;
  recent_.Remember(name, it->second);
  return it->second;
}

uint32_t ColumnStore::AppendRow() {
  if (rows_ == std::numeric_limits<uint32_t>::max())
    automation::Raise(automation::errc::kOutOfMemory, kSource);
  try {
    for (auto& c : columns_) c->Resize(rows_ + 1);
  } catch (...) {
    for (auto& c : columns_) c->Resize(rows_);
    throw;
  }
  return rows_++;
}

uint32_t ColumnStore::AppendRows(uint32_t count) {
  if (count > std::numeric_limits<uint32_t>::max() - rows_)
    automation::Raise(automation::errc::kOutOfMemory, kSource);
  try {
    for (auto& c : columns_) c->Resize(rows_ + count);
  } catch (...) {
    for (auto& c : columns_) c->Resize(rows_);
    throw;
  }
  const uint32_t first = rows_;
  rows_ += count;
  return first;
}

void ColumnStore::TruncateRows(uint32_t count) {
  for (int32_t column = 0; column < ColumnCount(); ++column) {
    Column& c = At(column);
    if (!c.index) continue;
    ApplyPending(column);
    for (uint32_t row = count; row < rows_; ++row) {
      const std::optional<uint64_t> key = c.KeyOf(Get(column, row));
      if (!key) continue;
      const auto it = c.index->find(*key);
      if (it == c.index->end()) continue;
      auto& rows = it->second;
      // The dropped rows are the highest numbers, so they sit at the back of their lists.
      rows.erase(std::lower_bound(rows.begin(), rows.end(), row), rows.end());
      if (rows.empty()) c.index->erase(it);
    }
  }
  for (auto& c : columns_) c->Resize(count);
  rows_ = count;
}

void ColumnStore::ShrinkToFit() {
  for (auto& c : columns_) {
    c->ints.shrink_to_fit();
    c->reals.shrink_to_fit();
    c->codes.shrink_to_fit();
    c->valid.shrink_to_fit();
    c->serials.shrink_to_fit();
    c->pool.ShrinkToFit();
  }
}

size_t ColumnStore::ApproximateBytes() const {
  size_t bytes = columns_.capacity() * sizeof(void*);
  for (const auto& c : columns_) {
    bytes += sizeof(Column) + c->name.capacity();
    bytes += c->ints.capacity() * sizeof(int32_t) + c->reals.capacity() * sizeof(double) +
             c->codes.capacity() + c->valid.capacity() * sizeof(uint64_t) +
             c->serials.capacity() * sizeof(double) + c->pool.Bytes();
    bytes += c->pending.capacity() * sizeof(Column::Change);
    if (c->index) {
      // Per key: the hash node and the vector of rows.
      bytes += c->index->bucket_count() * sizeof(void*);
      for (const auto& [key, rows] : *c->index) bytes += 48 + rows.capacity() * sizeof(uint32_t);
    }
  }
  return bytes;
}

void ColumnStore::LoadInteger(int32_t column, uint32_t row, int64_t value) {
  Column& c = At(column);
  if (c.untyped) c.Retype(FitsInt32(value) ? FieldType::Integer : FieldType::Double, rows_);
  switch (c.type) {
    case FieldType::Integer:
      if (FitsInt32(value)) {
        c.StoreInt(row, static_cast<int32_t>(value));
        return;
      }
      c.PromoteToReal(rows_);
      c.StoreReal(row, static_cast<double>(value));
      return;
    case FieldType::Boolean:
      c.StoreInt(row, value != 0);
      return;
    case FieldType::Double:
      c.StoreReal(row, static_cast<double>(value));
      return;
    case FieldType::Text:
    case FieldType::Date:
    case FieldType::Unknown:
      c.StoreText(row, std::to_string(value));
      return;
  }
}

void ColumnStore::LoadReal(int32_t column, uint32_t row, double value) {
  Column& c = At(column);
  if (c.untyped) c.Retype(FieldType::Double, rows_);
  switch (c.type) {
    case FieldType::Integer:
      // A real in an integer column keeps its fraction: the column becomes double.
      c.PromoteToReal(rows_);
      c.StoreReal(row, value);
      return;
    case FieldType::Boolean:
      c.StoreInt(row, value != 0);
      return;
    case FieldType::Double:
      c.StoreReal(row, value);
      return;
    case FieldType::Text:
    case FieldType::Date:
    case FieldType::Unknown:
      c.StoreText(row, automation::FormatNumber(value));
      return;
  }
}

void ColumnStore::LoadText(int32_t column, uint32_t row, std::string_view value) {
  Column& c = At(column);
  if (c.untyped) c.Retype(FieldType::Text, rows_);
  if (c.storage == CellStorage::Code) {
    c.StoreText(row, value);
    return;
  }
  // A text among the numbers of a column: a column whose type came from its values becomes text, so that
  // nothing is lost; a declared numeric column takes a numeric text as its number.
  if (!c.inferred) {
    if (c.type == FieldType::Boolean) {
      if (EqualsNoCase(value, "true") || EqualsNoCase(value, "false")) {
        c.StoreInt(row, EqualsNoCase(value, "true"));
        return;
      }
    }
    double number = 0;
    if (automation::ParseNumber(value, number)) {
      if (c.type == FieldType::Integer && number == std::nearbyint(number) &&
          number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max()) {
        c.StoreInt(row, static_cast<int32_t>(number));
      } else {
        LoadReal(column, row, number);
      }
      return;
    }
  }
  c.PromoteToText(rows_);
  c.StoreText(row, value);
}

void ColumnStore::LoadRow(uint32_t row, std::span<const ResultReader::StoredValue> values) {
  using Storage = ResultReader::Storage;
  for (size_t i = 0; i < values.size(); ++i) {
    const ResultReader::StoredValue& value = values[i];
    const auto column = static_cast<int32_t>(i);
    Column& c = *columns_[i];
    // The cases where the value goes into the column as it is; the others take the general way.
    switch (value.storage) {
      case Storage::Null:
        break;
      case Storage::Integer:
        if (c.type == FieldType::Integer && FitsInt32(value.integer)) {
          c.StoreInt(row, static_cast<int32_t>(value.integer));
        } else {
          LoadInteger(column, row, value.integer);
        }
        break;
      case Storage::Real:
        if (c.type == FieldType::Double) {
          c.StoreReal(row, value.real);
        } else {
          LoadReal(column, row, value.real);
        }
        break;
      case Storage::Text:
        if (c.storage == CellStorage::Code) {
          c.StoreText(row, value.text);
        } else {
          LoadText(column, row, value.text);
        }
        break;
    }
  }
}

Cell ColumnStore::Get(int32_t column, uint32_t row) const {
  const Column& c = At(column);
  if (!c.IsValid(row)) return Cell{};
  switch (c.storage) {
    case CellStorage::Int32:
      return Cell::OfInt(c.ints[row]);
    case CellStorage::Real:
      return Cell::OfReal(c.reals[row]);
    case CellStorage::Code:
      return Cell::OfCode(c.CodeAt(row));
  }
  return Cell{};
}

void ColumnStore::Set(int32_t column, uint32_t row, Cell cell) {
  Column& c = At(column);
  if (c.index) {
    const std::optional<uint64_t> old_key = c.KeyOf(Get(column, row));
    if (old_key != c.KeyOf(cell)) {
      // The index follows at its next use. Bringing it up to date moves a row between two lists, which
      // costs their length; once the changes would cost more than building it anew (more changes than
      // keys, or than an eighth of the rows), it is dropped and built again when asked for. So a batch
      // of changes to a column with few values (a reset of bselected) costs each change O(1).
      c.pending.push_back({row, old_key});
      const size_t limit = std::min<size_t>(c.index->size(), rows_ / 8) + 16;
      if (c.pending.size() > limit) c.DropIndex();
    }
  }
  c.SetValid(row, !cell.null);
  if (cell.null && c.hollow) return;
  c.Fill();
  switch (c.storage) {
    case CellStorage::Int32:
      c.ints[row] = cell.null ? 0 : cell.AsInt();
      break;
    case CellStorage::Real:
      c.reals[row] = cell.null ? 0 : cell.AsReal();
      break;
    case CellStorage::Code:
      c.SetCode(row, cell.null ? 0 : cell.AsCode());
      break;
  }
}

void ColumnStore::Prefetch(int32_t column, uint32_t row) const {
  const Column& c = At(column);
  __builtin_prefetch(c.valid.data() + (row >> 6));
  if (c.hollow) return;
  switch (c.storage) {
    case CellStorage::Int32:
      __builtin_prefetch(c.ints.data() + row);
      break;
    case CellStorage::Real:
      __builtin_prefetch(c.reals.data() + row);
      break;
    case CellStorage::Code:
      __builtin_prefetch(c.codes.data() + static_cast<size_t>(row) * c.code_width);
      break;
  }
}

std::string_view ColumnStore::Text(int32_t column, uint32_t code) const {
  return At(column).pool.Get(code);
}

std::optional<uint32_t> ColumnStore::FindCode(int32_t column, std::string_view text) const {
  return At(column).pool.Find(text);
}

Variant ColumnStore::ToVariant(int32_t column, Cell cell) const {
  if (cell.null) return Variant::Null();
  const Column& c = At(column);
  switch (c.type) {
    case FieldType::Integer:
      return Variant(cell.AsInt());
    case FieldType::Boolean:
      return Variant(cell.AsInt() != 0);
    case FieldType::Double:
      return Variant(cell.AsReal());
    case FieldType::Text:
      return Variant(c.pool.Get(cell.AsCode()));
    case FieldType::Date: {
      const double serial = c.serials[cell.AsCode()];
      if (std::isnan(serial)) return Variant(c.pool.Get(cell.AsCode()));
      return Variant::Date(serial);
    }
    case FieldType::Unknown:
      break;
  }
  return Variant::Null();
}

Variant ColumnStore::ValueAt(int32_t column, uint32_t row) const {
  const Column& c = At(column);
  if (!c.IsValid(row)) return Variant::Null();
  switch (c.type) {
    case FieldType::Integer:
      return Variant(c.ints[row]);
    case FieldType::Boolean:
      return Variant(c.ints[row] != 0);
    case FieldType::Double:
      return Variant(c.reals[row]);
    default:
      return ToVariant(column, Get(column, row));
  }
}

Cell ColumnStore::ToCell(int32_t column, const Variant& value) {
  if (value.IsNull() || value.IsEmpty()) return Cell{};
  if (value.IsObject()) automation::Raise(automation::errc::kTypeMismatch, kSource);
  Column& c = At(column);
  if (c.untyped) {
    switch (value.type()) {
      case VarType::Boolean:
        c.Retype(FieldType::Boolean, rows_);
        break;
      case VarType::Int16:
      case VarType::Int32:
        c.Retype(FieldType::Integer, rows_);
        break;
      case VarType::String:
        c.Retype(FieldType::Text, rows_);
        break;
      case VarType::Date:
        c.Retype(FieldType::Date, rows_);
        break;
      default:
        c.Retype(FieldType::Double, rows_);
        break;
    }
  }
  switch (c.type) {
    case FieldType::Integer:
      return Cell::OfInt(value.type() == VarType::Int32 ? value.AsInt32() : value.ToInt32());
    case FieldType::Boolean:
      return Cell::OfInt(value.ToBool() ? 1 : 0);
    case FieldType::Double:
      return Cell::OfReal(value.type() == VarType::Double ? value.AsDouble() : value.ToDouble());
    case FieldType::Text:
      return Cell::OfCode(value.IsString() ? c.Intern(value.AsString()) : c.Intern(value.ToString()));
    case FieldType::Date: {
      // Dates are kept as ISO text, the form in which the database holds them and a filter compares them.
      double serial = 0;
      if (value.IsString()) {
        serial = Variant::DateFromText(value.AsString()).AsDateSerial();
      } else {
        serial = value.ToDouble();
      }
      return Cell::OfCode(c.Intern(automation::DateSerialToText(serial)));
    }
    case FieldType::Unknown:
      break;
  }
  return Cell{};
}

ColumnStore::CellChange ColumnStore::ToCellAt(int32_t column, uint32_t row, const Variant& value) {
  const Column& c = At(column);
  // The numbers a spread writes into its number columns, without the general way's calls.
  if (!c.hollow) {
    if (c.storage == CellStorage::Real && c.type == FieldType::Double && value.type() == VarType::Double) {
      const Cell old = c.IsValid(row) ? Cell::OfReal(c.reals[row]) : Cell{};
      return {Cell::OfReal(value.AsDouble()), old};
    }
    if (c.storage == CellStorage::Int32 && c.type == FieldType::Integer && value.type() == VarType::Int32) {
      const Cell old = c.IsValid(row) ? Cell::OfInt(c.ints[row]) : Cell{};
      return {Cell::OfInt(value.AsInt32()), old};
    }
  }
  const Cell cell = ToCell(column, value);
  return {cell, Get(column, row)};
}

void ColumnStore::BuildIndex(int32_t column) {
  Column& c = At(column);
  auto index = std::make_unique<Index>();
  for (uint32_t row = 0; row < rows_; ++row) {
    if (const std::optional<uint64_t> key = c.KeyOf(Get(column, row))) (*index)[*key].push_back(row);
  }
  c.index = std::move(index);
  c.pending.clear();
}

void ColumnStore::ApplyPending(int32_t column) {
  Column& c = At(column);
  if (c.pending.empty()) return;
  for (const Column::Change& change : c.pending) {
    if (!change.old_key) continue;
    const auto it = c.index->find(*change.old_key);
    if (it == c.index->end()) continue;
    auto& rows = it->second;
    const auto pos = std::lower_bound(rows.begin(), rows.end(), change.row);
    if (pos != rows.end() && *pos == change.row) rows.erase(pos);
    if (rows.empty()) c.index->erase(it);
  }
  for (const Column::Change& change : c.pending) {
    const std::optional<uint64_t> key = c.KeyOf(Get(column, change.row));
    if (!key) continue;
    auto& rows = (*c.index)[*key];
    const auto pos = std::lower_bound(rows.begin(), rows.end(), change.row);
    if (pos == rows.end() || *pos != change.row) rows.insert(pos, change.row);
  }
  c.pending.clear();
}

const std::vector<uint32_t>& ColumnStore::RowsWithKey(int32_t column, Cell key) {
  static const std::vector<uint32_t> kNone;
  Column& c = At(column);
  if (c.untyped) return kNone;
  const std::optional<uint64_t> k = c.KeyOf(key);
  if (!k) return kNone;
  if (!c.index) {
    BuildIndex(column);
  } else {
    ApplyPending(column);
  }
  const auto it = c.index->find(*k);
  return it == c.index->end() ? kNone : it->second;
}

}  // namespace tarnwick::data

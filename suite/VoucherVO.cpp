#include "suite/VoucherVO.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <list>
#include <pugixml.hpp>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/automation/Error.h"
#include "platform/automation/NameMemo.h"
#include "suite/MaterialItemList.h"

namespace tarnwick::suite {
namespace detail {
namespace {

using automation::Variant;

constexpr const char* kSource = "VoucherVO";
constexpr const char* kRowElement = "z:row";
// Distinct expressions seen in one settlement run: one per material code and free-item combination
// (by inventory) or per order material (by order); a few hundred cover a large receipt.
constexpr size_t kQueryCacheCapacity = 256;

// Case-insensitive hashing and comparison of names, usable with string_view keys without allocating.
struct NoCaseHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept {
    size_t h = 14695981039346656037ull;
    for (char c : s) {
      h ^= static_cast<unsigned char>(automation::AsciiLower(c));
      h *= 1099511628211ull;
    }
    return h;
  }
};
struct NoCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return automation::NameEquals(a, b);
  }
};
using NameIndex = std::unordered_map<std::string, int32_t, NoCaseHash, NoCaseEqual>;

// The attribute text of a value (see VoucherVO.h).
void WriteAttribute(pugi::xml_attribute attribute, const Variant& value) {
  switch (value.type()) {
    case automation::VarType::Double: {
      const double d = value.AsDouble();
      if (std::isnan(d)) {
        attribute.set_value("NaN");
      } else if (std::isinf(d)) {
        attribute.set_value(d > 0 ? "Infinity" : "-Infinity");
      } else if (d == 0) {
        attribute.set_value("0");
      } else {
        char buf[400];  // the fixed form of the largest double has 309 digits
        const auto result = std::to_chars(buf, buf + sizeof buf - 1, d, std::chars_format::fixed);
        *result.ptr = '\0';
        attribute.set_value(buf);
      }
      return;
    }
    case automation::VarType::Empty:
    case automation::VarType::Null:
    case automation::VarType::Object:
      attribute.set_value("");
      return;
    default:
      attribute.set_value(value.ToString().c_str());
      return;
  }
}

class QueryCache {
 public:
  // The compiled expression; raises Invalid argument (5) for a malformed one.
  const pugi::xpath_query& Get(std::string_view text) {
    auto found = index_.find(text);
    if (found != index_.end()) {
      lru_.splice(lru_.begin(), lru_, found->second);
      return *found->second->second;
    }
    if (text.find('\0') != std::string_view::npos) Malformed(text, "the expression contains a NUL character");
    std::unique_ptr<pugi::xpath_query> query;
    try {
      query = std::make_unique<pugi::xpath_query>(std::string(text).c_str());
    } catch (const pugi::xpath_exception& e) {
      Malformed(text, e.what());
    }
    if (!query->result()) Malformed(text, query->result().description());
    lru_.emplace_front(std::string(text), std::move(query));
    index_.emplace(lru_.front().first, lru_.begin());
    if (lru_.size() > kQueryCacheCapacity) {
      index_.erase(lru_.back().first);
      lru_.pop_back();
    }
    return *lru_.front().second;
  }

  [[noreturn]] static void Malformed(std::string_view text, std::string_view why) {
    automation::Raise(automation::errc::kInvalidArgument, kSource,
                      "Invalid XPath expression '" + std::string(text) + "': " + std::string(why));
  }

 private:
  using Entry = std::pair<std::string, std::unique_ptr<pugi::xpath_query>>;
  std::list<Entry> lru_;
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

}  // namespace

struct VoucherRows {
  struct Row {
    std::vector<Variant> values;                  // by field id
    std::vector<pugi::xml_attribute> attributes;  // by field id
    std::vector<uint8_t> stale;                   // by field id: written since the view last showed it
    pugi::xml_node node;
  };

  VoucherRows() {
    pugi::xml_node root = doc.append_child("xml");
    root.append_attribute("xmlns:z").set_value("#RowsetSchema");
    root.append_attribute("xmlns:rs").set_value("#RowsetData");
    data = root.append_child("rs:data");
  }

  // -1 when the value object has no such field.
  int32_t FieldId(std::string_view name) const {
    if (const int32_t id = recentFields.Find(name); id >= 0) return id;
    auto it = fieldIndex.find(name);
    if (it == fieldIndex.end()) return -1;
    recentFields.Remember(name, it->second);
    return it->second;
  }

  // Registers a field under the spelling given and gives every row its empty attribute.
  int32_t AddField(std::string_view name) {
    if (name.empty()) automation::Raise(automation::errc::kInvalidArgument, kSource, "A field needs a name");
    const int32_t id = static_cast<int32_t>(fieldNames.size());
    fieldNames.emplace_back(name);
    fieldIndex.emplace(fieldNames.back(), id);
    for (Row& row : rows) {
      row.values.emplace_back();
      row.attributes.push_back(row.node.append_attribute(fieldNames.back().c_str()));
      row.stale.push_back(0);
    }
    return id;
  }

  Row& CheckedRow(int32_t row, uint64_t handleGeneration) {
    if (handleGeneration != generation || row < 0 || static_cast<size_t>(row) >= rows.size()) {
      automation::Raise(automation::errc::kSubscriptOutOfRange, "MaterialItem",
                        "The row was removed from its value object");
    }
    return rows[static_cast<size_t>(row)];
  }

  const Row& RowAt(int32_t position) const {
    if (position < 1 || static_cast<size_t>(position) > rows.size()) {
      automation::Raise(automation::errc::kSubscriptOutOfRange, kSource,
                        "Item " + std::to_string(position) + " of a value object with " +
                            std::to_string(rows.size()) + " items");
    }
    return rows[static_cast<size_t>(position - 1)];
  }

  Variant Value(const Row& row, std::string_view name) const {
    const int32_t id = FieldId(name);
    return id < 0 ? Variant() : row.values[static_cast<size_t>(id)];
  }

  void SetValue(Row& row, std::string_view name, const Variant& value) {
    // The XPath view holds a text only up to its first NUL character, so a search would compare such a
    // text as its beginning and find it for another code: it is refused before anything changes.
    if (value.IsString() && value.AsString().find('\0') != std::string::npos) {
      automation::Raise(automation::errc::kInvalidArgument, "MaterialItem",
                        "The text of field '" + std::string(name) + "' holds a NUL character");
    }
    int32_t id = FieldId(name);
    if (id < 0) id = AddField(name);
    const size_t index = static_cast<size_t>(&row - rows.data());
    row.values[static_cast<size_t>(id)] = value;
    uint8_t& stale = row.stale[static_cast<size_t>(id)];
    if (!stale) {
      staleCells.emplace_back(static_cast<int32_t>(index), id);
      stale = 1;
    }
    if (id == sums.id) {
      sums.summed = std::min(sums.summed, index);
      if (!IsZero(value)) sums.nonZeroEnd = std::max(sums.nonZeroEnd, index + 1);
    }
  }

  // Empty or a zero double: a value that leaves a sum as it is and never fails to convert.
  static bool IsZero(const Variant& value) {
    return value.IsEmpty() || (value.type() == automation::VarType::Double && value.AsDouble() == 0);
  }

  // SumItemValues over the first count rows of field id, from the sums kept for it (see FieldSums).
  double Sum(size_t count, int32_t id) {
    if (id != sums.id) {
      sums = FieldSums{};
      sums.id = id;
      for (size_t row = rows.size(); row > 0; --row) {
        if (!IsZero(rows[row - 1].values[static_cast<size_t>(id)])) {
          sums.nonZeroEnd = row;
          break;
        }
      }
    }
    const size_t end = std::min(count, sums.nonZeroEnd);
    if (sums.partial.size() < end + 1) sums.partial.resize(end + 1);
    for (size_t row = sums.summed; row < end; ++row) {
      const Variant& value = rows[row].values[static_cast<size_t>(id)];
      sums.partial[row + 1] =
          (value.type() == automation::VarType::Double ? value.AsDouble() : value.ToDouble()) +
          sums.partial[row];
      sums.summed = row + 1;
    }
    return sums.partial[end];
  }

  // Writes the attributes of the values written since the last search into the view.
  void RefreshView() {
    for (const auto& [row, id] : staleCells) {
      Row& r = rows[static_cast<size_t>(row)];
      WriteAttribute(r.attributes[static_cast<size_t>(id)], r.values[static_cast<size_t>(id)]);
      r.stale[static_cast<size_t>(id)] = 0;
    }
    staleCells.clear();
  }

  int32_t AppendRow() {
    Row row;
    row.node = data.append_child(kRowElement);
    row.values.resize(fieldNames.size());
    row.stale.resize(fieldNames.size());
    row.attributes.reserve(fieldNames.size());
    for (const std::string& name : fieldNames)
      row.attributes.push_back(row.node.append_attribute(name.c_str()));
    const int32_t index = static_cast<int32_t>(rows.size());
    rowOfNode.emplace(row.node.internal_object(), index);
    rows.push_back(std::move(row));
    return index;
  }

  void Clear() {
    data.remove_children();
    rows.clear();
    staleCells.clear();
    sums = FieldSums{};
    rowOfNode.clear();
    fieldNames.clear();
    fieldIndex.clear();
    recentFields.Clear();
    heads.clear();
    headIndex.clear();
    ++generation;
  }

  std::vector<std::string> fieldNames;  // by field id, in the spelling of the first write
  NameIndex fieldIndex;
  // FieldId's answers for the names asked lately: a settlement reads and writes the same few fields of
  // an item on every tick. Cleared with the fields.
  mutable automation::NameMemo recentFields;
  std::vector<Row> rows;
  std::vector<std::pair<int32_t, int32_t>> staleCells;  // (row, field id) of the stale attributes

  // The running sums of the field that SumItemValues was last asked about, so that a tick, which changes
  // one item's amount, does not add up every item again. partial[k] is the sum over the first k rows,
  // valid for k <= summed; a write to the field at row r drops the sums beyond r. From row nonZeroEnd on
  // the field holds only Empty or zero, which change no sum (x + 0 is x, and a sum that starts at +0 is
  // never -0), so the sum over count rows is partial[min(count, nonZeroEnd)]: spreading ticks the items in
  // order and adds one amount per tick.
  struct FieldSums {
    int32_t id = -1;
    std::vector<double> partial{0.0};
    size_t summed = 0;
    size_t nonZeroEnd = 0;
  };
  FieldSums sums;
  std::vector<Variant> heads;
  NameIndex headIndex;
  pugi::xml_document doc;
  pugi::xml_node data;
  std::unordered_map<const pugi::xml_node_struct*, int32_t> rowOfNode;
  QueryCache queries;
  uint64_t generation = 0;
};

}  // namespace detail

using automation::Variant;

MaterialItem::MaterialItem(Token, std::shared_ptr<detail::VoucherRows> rows, int32_t row, uint64_t generation)
    : rows_(std::move(rows)), row_(row), generation_(generation) {}

Variant MaterialItem::Value(std::string_view name) const {
  return rows_->Value(rows_->CheckedRow(row_, generation_), name);
}

void MaterialItem::SetValue(std::string_view name, const Variant& value) {
  rows_->SetValue(rows_->CheckedRow(row_, generation_), name, value);
}

Variant MaterialItem::GetProperty(std::string_view name) {
  if (automation::NameEquals(name, "Index")) return Index();
  return frame::MaterialItem::GetProperty(name);
}

VoucherVO::VoucherVO() : rows_(std::make_shared<detail::VoucherRows>()) {}

VoucherVO::~VoucherVO() = default;

int32_t VoucherVO::ItemCount() const {
  return static_cast<int32_t>(rows_->rows.size());
}

frame::MaterialItemRef VoucherVO::Handle(int32_t row) {
  if (handles_.size() <= static_cast<size_t>(row)) handles_.resize(rows_->rows.size());
  std::shared_ptr<MaterialItem>& handle = handles_[static_cast<size_t>(row)];
  if (!handle) handle = std::make_shared<MaterialItem>(MaterialItem::Token{}, rows_, row, rows_->generation);
  return handle;
}

frame::MaterialItemRef VoucherVO::Item(int32_t position) {
  rows_->RowAt(position);
  return Handle(position - 1);
}

Variant VoucherVO::ItemValue(int32_t position, std::string_view name) const {
  return rows_->Value(rows_->RowAt(position), name);
}

double VoucherVO::SumItemValues(int32_t count, std::string_view name) const {
  if (count <= 0) return 0.0;
  rows_->RowAt(count);
  const int32_t id = rows_->FieldId(name);
  // A field the value object does not know is Empty on every row, and Empty converts to 0.
  if (id < 0) return 0.0;
  return rows_->Sum(static_cast<size_t>(count), id);
}

Variant VoucherVO::HeadValue(std::string_view name) const {
  auto it = rows_->headIndex.find(name);
  return it == rows_->headIndex.end() ? Variant() : rows_->heads[static_cast<size_t>(it->second)];
}

void VoucherVO::SetHeadValue(std::string_view name, const Variant& value) {
  auto it = rows_->headIndex.find(name);
  if (it != rows_->headIndex.end()) {
    rows_->heads[static_cast<size_t>(it->second)] = value;
    return;
  }
  rows_->headIndex.emplace(std::string(name), static_cast<int32_t>(rows_->heads.size()));
  rows_->heads.push_back(value);
}

frame::MaterialItemRef VoucherVO::AddItem() {
  return Handle(rows_->AppendRow());
}

frame::MaterialItemListRef VoucherVO::SelectItems(std::string_view xpath) {
  const pugi::xpath_query& query = rows_->queries.Get(xpath);
  rows_->RefreshView();
  pugi::xpath_node_set matches;
  try {
    matches = query.evaluate_node_set(rows_->doc);
  } catch (const pugi::xpath_exception& e) {
    detail::QueryCache::Malformed(xpath, e.what());
  }
  std::vector<int32_t> found;
  found.reserve(matches.size());
  for (const pugi::xpath_node& match : matches) {
    auto it = rows_->rowOfNode.find(match.node().internal_object());
    if (it != rows_->rowOfNode.end()) found.push_back(it->second);
  }
  // Document order is row order; sorting the indexes guards it whatever order the evaluation gives.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<frame::MaterialItemRef> items;
  items.reserve(found.size());
  for (int32_t row : found) items.push_back(Handle(row));
  return std::make_shared<MaterialItemList>(std::move(items));
}

frame::MaterialItemRef VoucherVO::SelectFirstItem(std::string_view xpath) {
  const pugi::xpath_query& query = rows_->queries.Get(xpath);
  rows_->RefreshView();
  pugi::xpath_node first;
  try {
    first = query.evaluate_node(rows_->doc);  // the first node in document order, that is in row order
  } catch (const pugi::xpath_exception& e) {
    detail::QueryCache::Malformed(xpath, e.what());
  }
  if (!first) return nullptr;
  if (auto it = rows_->rowOfNode.find(first.node().internal_object()); it != rows_->rowOfNode.end()) {
    return Handle(it->second);
  }
  // The first node is no row, so the first row selected lies further on.
  return frame::VoucherVO::SelectFirstItem(xpath);
}

void VoucherVO::Clear() {
  rows_->Clear();
  handles_.clear();
}

std::string VoucherVO::ViewXml() const {
  rows_->RefreshView();
  std::ostringstream out;
  rows_->doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

Variant VoucherVO::GetProperty(std::string_view name) {
  if (automation::NameEquals(name, "ItemCount")) return ItemCount();
  return frame::VoucherVO::GetProperty(name);
}

}  // namespace tarnwick::suite

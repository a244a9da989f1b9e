// VoucherVO, MaterialItem, MaterialItemList: the value object that carries the standard materials of
// one receipt (header values by name, rows of named fields), as the component relies on it. An outside
// component of the suite; the project ships suite/VoucherVO.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/automation/Object.h"

namespace tarnwick::frame {

using automation::Variant;

class MaterialItem : public virtual automation::Object {
 public:
  // The named field of the row (Empty when never written); the value written is read back as written.
  virtual Variant Value(std::string_view name) const = 0;
  virtual void SetValue(std::string_view name, const Variant& value) = 0;
  // The row's 1-based position: Item(Index()) of its value object returns the same row.
  virtual int32_t Index() const = 0;
};
using MaterialItemRef = std::shared_ptr<MaterialItem>;

class MaterialItemList : public virtual automation::Object {
 public:
  virtual int32_t Count() const = 0;
  // The live row at a 1-based position of the list; raises Subscript out of range (9) outside 1..Count.
  virtual MaterialItemRef Item(int32_t position) const = 0;
};
using MaterialItemListRef = std::shared_ptr<MaterialItemList>;

class VoucherVO : public virtual automation::Object {
 public:
  virtual int32_t ItemCount() const = 0;
  // The live row at a 1-based position; raises Subscript out of range (9) outside 1..ItemCount.
  virtual MaterialItemRef Item(int32_t position) = 0;
  virtual Variant ItemValue(int32_t position, std::string_view name) const = 0;
  // The sum of ItemValue(i, name).ToDouble() over i = 1..count:
  // - each added onto the sum so far (s = value + s, from 0), in row order;
  // - raising as the first failing conversion raises.
  // It gives exactly the result of those calls; a value object may answer it without making them one
  // by one.
  // REQUIRES: 0 <= count <= ItemCount().
  virtual double SumItemValues(int32_t count, std::string_view name) const {
    double sum = 0;
    for (int32_t i = 1; i <= count; ++i) sum = ItemValue(i, name).ToDouble() + sum;
    return sum;
  }
  // A header value by name (Empty when never written); any name and any value, Null included, are taken.
  virtual Variant HeadValue(std::string_view name) const = 0;
  virtual void SetHeadValue(std::string_view name, const Variant& value) = 0;
  // Appends a new, empty row and returns it, live.
  virtual MaterialItemRef AddItem() = 0;
  // The rows matching an XPath 1.0 expression over the rows seen as `z:row` elements, in row order; an
  // empty list when nothing matches. A malformed expression raises.
  virtual MaterialItemListRef SelectItems(std::string_view xpath) = 0;
  // The first row that SelectItems(xpath) lists, or no object when it lists none; raises as SelectItems
  // raises. The default asks SelectItems; a value object may find the row without building the list.
  virtual MaterialItemRef SelectFirstItem(std::string_view xpath) {
    const MaterialItemListRef matches = SelectItems(xpath);
    return matches->Count() > 0 ? matches->Item(1) : nullptr;
  }
  // Removes every row and header value.
  virtual void Clear() = 0;
};
using VoucherVORef = std::shared_ptr<VoucherVO>;

}  // namespace tarnwick::frame

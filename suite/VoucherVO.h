// VoucherVO and MaterialItem: the value object of a receipt's standard materials, as this project ships
// it: header values by name and rows of named fields, searchable with XPath 1.0.
//
// Names. Header and field names are looked up without regard to case, as automation names are; a field
// keeps the spelling of its first write, and that spelling is its attribute name in the XPath view.
//
// Values. A field reads back exactly the Variant written (Null stays Null; a number written as a double
// reads back as that double). A field never written on a row reads as Empty. A text holding a NUL
// character is refused with Invalid argument (5): the XPath view could not compare it.
//
// The XPath view. SelectItems evaluates over
//   <xml xmlns:z="#RowsetSchema" xmlns:rs="#RowsetData"><rs:data><z:row f1="..." .../>...</rs:data></xml>
// with one z:row per row, in row order, and one attribute per field known to the value object. Every row
// carries every known field: a field that is Null, Empty or never written on that row is the attribute ""
// so that it compares equal to the literal '' (an absent attribute would not). Attribute texts: numbers
// in plain decimal form (shortest text that reads back as the same double, no exponent, integers without
// a decimal point), strings as they are, Booleans "True"/"False", dates "YYYY-MM-DD[ HH:MM:SS]". The
// view is kept in place and never rebuilt: a search first writes into it the attributes of the values
// written since the last search (so that a tick, which writes two totals, writes no text until the next
// search); compiled expressions are kept in a bounded cache. Rows matched are listed in row order; nodes
// other than rows that an expression selects are ignored.
//
// Rows. Item(i) gives the same MaterialItem object for as long as any holder keeps it; a MaterialItem
// keeps the storage of its value object alive. After Clear, an item obtained before raises Subscript out
// of range (9) on use.
// Thread-safety: apartment-bound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/contracts/IVoucherVO.h"

namespace tarnwick::suite {

namespace detail {
struct VoucherRows;  // the rows, their XML view and the query cache (VoucherVO.cpp)
}

class VoucherVO;

class MaterialItem final : public frame::MaterialItem {
  struct Token {
    explicit Token() = default;
  };
  friend class VoucherVO;

 public:
  MaterialItem(Token, std::shared_ptr<detail::VoucherRows> rows, int32_t row, uint64_t generation);

  std::string ClassName() const override { return "MaterialItem"; }
  automation::Variant Value(std::string_view name) const override;
  // REQUIRES: name not empty (raises Invalid argument, 5).
  void SetValue(std::string_view name, const automation::Variant& value) override;
  int32_t Index() const override { return row_ + 1; }

  // Late-bound: Index.
  automation::Variant GetProperty(std::string_view name) override;

 private:
  std::shared_ptr<detail::VoucherRows> rows_;
  int32_t row_;  // 0-based
  uint64_t generation_;
};

class VoucherVO : public frame::VoucherVO {
 public:
  VoucherVO();
  ~VoucherVO() override;

  std::string ClassName() const override { return "VoucherVO"; }

  int32_t ItemCount() const override;
  frame::MaterialItemRef Item(int32_t position) override;
  automation::Variant ItemValue(int32_t position, std::string_view name) const override;
  double SumItemValues(int32_t count, std::string_view name) const override;
  automation::Variant HeadValue(std::string_view name) const override;
  void SetHeadValue(std::string_view name, const automation::Variant& value) override;
  frame::MaterialItemRef AddItem() override;
  // A malformed expression, or one that selects no node set, raises Invalid argument (5) with the
  // parser's message.
  frame::MaterialItemListRef SelectItems(std::string_view xpath) override;
  // As SelectItems, without building the list when the first node selected is a row.
  frame::MaterialItemRef SelectFirstItem(std::string_view xpath) override;
  void Clear() override;

  // The XML view as text, for diagnostics and tests.
  std::string ViewXml() const;

  // Late-bound: ItemCount.
  automation::Variant GetProperty(std::string_view name) override;

 private:
  frame::MaterialItemRef Handle(int32_t row);

  std::shared_ptr<detail::VoucherRows> rows_;
  // The row objects handed out, by row, kept for the value object's life (not by the rows, which the row
  // objects keep alive), so that a tick asking for its item allocates nothing.
  std::vector<std::shared_ptr<MaterialItem>> handles_;
};

}  // namespace tarnwick::suite

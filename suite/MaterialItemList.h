// MaterialItemList: the result of VoucherVO::SelectItems: the live rows that matched, in row order.
// Thread-safety: apartment-bound.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/contracts/IVoucherVO.h"

namespace tarnwick::suite {

class MaterialItemList final : public frame::MaterialItemList {
 public:
  explicit MaterialItemList(std::vector<frame::MaterialItemRef> items);

  std::string ClassName() const override { return "MaterialItemList"; }
  int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
  frame::MaterialItemRef Item(int32_t position) const override;

  // Late-bound: Count.
  automation::Variant GetProperty(std::string_view name) override;

 private:
  std::vector<frame::MaterialItemRef> items_;
};

}  // namespace tarnwick::suite

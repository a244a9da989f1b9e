// The three check texts that are fixed in the component instead of coming from the message catalog.
// - They are raised as they stand, in Chinese, whatever the language setting.
// - Hosts recognise the errors by them.
// Every other text of the component is looked up by its message key.
#pragma once

namespace tarnwick::frame::fixed_text {

// The by-order standard materials: a receipt that was not made from an order line.
inline constexpr const char* kReceiptNotFromOrder =
    "按委外订单获取核销用料的情况下，委外入库单必须从委外订单生成！";
// The by-order standard materials: the order line's material list did not load.
inline constexpr const char* kOrderMaterialsNotLoaded = "装载委外入库单对应的委外用料单失败！";
// The by-inventory attach mode: an inventory code that Inventory does not hold.
inline constexpr const char* kInventoryNotFound = "获取存货信息失败！";

}  // namespace tarnwick::frame::fixed_text

// The names of the fields that the component and the suite's components read and write:
// - the columns of the receipt row (omInRS) and of the issued-material list (omOutRS);
// - the header values and row fields of the standard-materials value object;
// - the two mode properties of the system information.
// Each name is spelled here once, as the suite spells it. Rows and value objects compare names without
// regard to case. The texts of SQL statements, filter criteria and XPath searches keep the names in
// their text.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tarnwick::frame::field {

// Shared by the receipt, the list and the value object's rows.
inline constexpr std::string_view kCInvCode = "cinvcode";
inline constexpr std::string_view kIQuantity = "iquantity";  // the standard (item) or the row's quantity
// The free items, cfree1..cfree10. FreeItems<T> holds one T per free item, free item i at [i - 1].
inline constexpr std::size_t kFreeItemCount = 10;
template <class T>
using FreeItems = std::array<T, kFreeItemCount>;
inline constexpr FreeItems<std::string_view> kFreeItemNames = {
    "cfree1", "cfree2", "cfree3", "cfree4", "cfree5", "cfree6", "cfree7", "cfree8", "cfree9", "cfree10"};

// The receipt row.
inline constexpr std::string_view kId = "id";
inline constexpr std::string_view kCCode = "ccode";
inline constexpr std::string_view kIOModId = "iomodid";  // the order line the receipt was made from
inline constexpr std::string_view kCVenCode = "cvencode";
inline constexpr std::string_view kDDate = "ddate";
inline constexpr std::string_view kIMaterialFee = "iMaterialFee";

// The issued-material list: the issue row's own columns, and the working columns of a settlement run.
inline constexpr std::string_view kAutoId = "AutoID";
inline constexpr std::string_view kCBusType = "cbustype";
inline constexpr std::string_view kIOMoMId = "iomomid";  // the order material row the issue was made for
inline constexpr std::string_view kIUnitCost = "iunitcost";
inline constexpr std::string_view kBSelected = "bselected";
inline constexpr std::string_view kBNegative = "bnegative";
inline constexpr std::string_view kINeedMsQuantity = "ineedmsquantity";
inline constexpr std::string_view kIAbsNeedMsQuantity = "iabsneedmsquantity";
inline constexpr std::string_view kINeedMsPrice = "ineedmsprice";
inline constexpr std::string_view kIMsQuantity = "imsquantity";
inline constexpr std::string_view kIMsPrice = "imsprice";
inline constexpr std::string_view kItemIndex = "itemindex";  // the position of the row's material item

// The standard-materials value object: item fields beyond the shared ones, and the header's start date.
inline constexpr std::string_view kIsQuantity = "isquantity";  // the item's settled quantity
inline constexpr std::string_view kIsMoney = "ismoney";        // the item's settled amount
inline constexpr std::string_view kMoMaterialsId = "momaterialsid";
inline constexpr std::string_view kBFVQty = "bFVQty";
inline constexpr std::string_view kDStartDate = "dStartDate";

}  // namespace tarnwick::frame::field

namespace tarnwick::frame::property {

// The mode numbers, read by name from the system information.
inline constexpr std::string_view kSettleMaterialMode = "iSettleMaterialMode";
inline constexpr std::string_view kSettleAttachMode = "iSettleAttachMode";

}  // namespace tarnwick::frame::property

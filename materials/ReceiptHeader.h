// The receipt header values that the BOM and manual strategies write into the standard-materials value
// object, each the receipt field's value as it stands (Null included).
#pragma once

#include "frame/contracts/IVoucherVO.h"
#include "platform/data/Recordset.h"

namespace tarnwick::materials {

// Writes cinvcode, cfree1..cfree10, dStartDate (the receipt's ddate) and iquantity, in that order.
void WriteReceiptHeader(data::Recordset& omInRS, frame::VoucherVO& vo);

}  // namespace tarnwick::materials

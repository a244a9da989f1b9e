// The ordinals of the working columns of an issued-material list, resolved once per call so that the
// per-row work reads and writes fields by position.
#pragma once

#include <cstdint>

#include "frame/contracts/FieldNames.h"
#include "platform/data/Recordset.h"

namespace tarnwick::settle {

struct ListColumns {
  int32_t bselected, bnegative, ineedmsquantity, imsquantity, imsprice, iunitcost, itemindex;

  // REQUIRES: rs is open. Raises 3265 naming a missing column.
  static ListColumns Of(const data::Recordset& rs) {
    return {rs.FieldOrdinal(frame::field::kBSelected),       rs.FieldOrdinal(frame::field::kBNegative),
            rs.FieldOrdinal(frame::field::kINeedMsQuantity), rs.FieldOrdinal(frame::field::kIMsQuantity),
            rs.FieldOrdinal(frame::field::kIMsPrice),        rs.FieldOrdinal(frame::field::kIUnitCost),
            rs.FieldOrdinal(frame::field::kItemIndex)};
  }
};

}  // namespace tarnwick::settle

// The ordinals of the working columns of an issued-material list, resolved once per call so that the
// per-row work reads and writes fields by position.
#pragma once

#include <cstdint>

#include "platform/data/Recordset.h"

namespace tarnwick::settle {

struct ListColumns {
  int32_t bselected, bnegative, ineedmsquantity, imsquantity, imsprice, iunitcost, itemindex;

  // REQUIRES: rs is open. Raises 3265 naming a missing column.
  static ListColumns Of(const data::Recordset& rs) {
    return {rs.FieldOrdinal("bselected"),   rs.FieldOrdinal("bnegative"), rs.FieldOrdinal("ineedmsquantity"),
            rs.FieldOrdinal("imsquantity"), rs.FieldOrdinal("imsprice"),  rs.FieldOrdinal("iunitcost"),
            rs.FieldOrdinal("itemindex")};
  }
};

}  // namespace tarnwick::settle

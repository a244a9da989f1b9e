#include "materials/ReceiptHeader.h"

#include <string_view>

#include "frame/contracts/FieldNames.h"

namespace tarnwick::materials {

namespace field = frame::field;

void WriteReceiptHeader(data::Recordset& omInRS, frame::VoucherVO& vo) {
  vo.SetHeadValue(field::kCInvCode, omInRS.Value(field::kCInvCode));
  for (const std::string_view name : field::kFreeItemNames) vo.SetHeadValue(name, omInRS.Value(name));
  vo.SetHeadValue(field::kDStartDate, omInRS.Value(field::kDDate));
  vo.SetHeadValue(field::kIQuantity, omInRS.Value(field::kIQuantity));
}

}  // namespace tarnwick::materials

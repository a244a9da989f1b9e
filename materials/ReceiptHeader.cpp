#include "materials/ReceiptHeader.h"

#include <string>

namespace tarnwick::materials {

void WriteReceiptHeader(data::Recordset& omInRS, frame::VoucherVO& vo) {
  vo.SetHeadValue("cinvcode", omInRS.Value("cinvcode"));
  for (int i = 1; i <= 10; ++i) {
    const std::string name = "cfree" + std::to_string(i);
    vo.SetHeadValue(name, omInRS.Value(name));
  }
  vo.SetHeadValue("dStartDate", omInRS.Value("ddate"));
  vo.SetHeadValue("iquantity", omInRS.Value("iquantity"));
}

}  // namespace tarnwick::materials

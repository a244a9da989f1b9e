// ISettleMaterials: the contract of a standard-material strategy, which fills the value object of the
// receipt on the current row of omInRS with the receipt's standard materials. Objects are passed by
// reference (in/out), as the dispatch interface passes them.
#pragma once

#include <memory>

#include "frame/contracts/ILoginContext.h"
#include "frame/contracts/ISystemInfo.h"
#include "frame/contracts/IVoucherVO.h"
#include "platform/data/Connection.h"
#include "platform/data/Recordset.h"

namespace tarnwick::frame {

class ISettleMaterials : public virtual automation::Object {
 public:
  virtual bool GetStandardMaterials(data::ConnectionRef& conn, data::RecordsetRef& omInRS,
                                    VoucherVORef& materialsVO) = 0;
  virtual bool InitSettleMaterials(LoginContextRef& login, data::ConnectionRef& conn,
                                   SystemInfoRef& info) = 0;
};
using ISettleMaterialsRef = std::shared_ptr<ISettleMaterials>;

}  // namespace tarnwick::frame

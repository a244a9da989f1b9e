// IAttachMode: the contract of an attach mode, which builds the issued-material list of a settlement run
// and ties issue rows to the standard-material items of a receipt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frame/contracts/ILoginContext.h"
#include "frame/contracts/ISystemInfo.h"
#include "frame/contracts/IVoucherVO.h"
#include "platform/data/Connection.h"
#include "platform/data/Recordset.h"

namespace tarnwick::frame {

class IAttachMode : public virtual automation::Object {
 public:
  // Builds the list into omOutRS; true when the list is open.
  virtual bool GetOMOutList(data::ConnectionRef& conn, data::RecordsetRef& omInRS,
                            data::RecordsetRef& omOutRS, int32_t mstype, std::string sWhere) = 0;
  // The live material item of the current issue row, or nullptr.
  virtual MaterialItemRef GetMaterialItemByOMOutItem(VoucherVORef& UnitMaterialsVO,
                                                     data::RecordsetRef& omOutRS) = 0;
  // Filters the list to the issue rows of item; the result carries nothing.
  virtual bool GetOMOutListByMaterialItem(MaterialItemRef& item, data::RecordsetRef& omOutRS) = 0;
  virtual bool InitAttachMode(LoginContextRef& login, data::ConnectionRef& conn, SystemInfoRef& info) = 0;
};
using IAttachModeRef = std::shared_ptr<IAttachMode>;

}  // namespace tarnwick::frame

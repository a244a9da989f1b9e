// clsMOAttachMode: ties issue rows to material items through the outsourcing order (iSettleAttachMode
// 1).
// - The list holds the issues of the receipt's order line.
// - A row belongs to the item of the order material row it was issued against.
// - Where the order ids find nothing, its own by-inventory mode answers.
// Errors: none caught.
#pragma once

#include <memory>

#include "attach/OwnedAttachMode.h"
#include "attach/clsBaseAttachMode.h"
#include "attach/clsInvAttachMode.h"

namespace tarnwick::attach {

class clsMOAttachMode final : public OwnedAttachMode {
 public:
  using OwnedAttachMode::InitAttachMode;
  std::string ClassName() const override { return "clsMOAttachMode"; }

  bool GetOMOutList(data::ConnectionRef& conn, data::RecordsetRef& omInRS, data::RecordsetRef& omOutRS,
                    int32_t mstype, std::string sWhere) override;
  frame::MaterialItemRef GetMaterialItemByOMOutItem(frame::VoucherVORef& UnitMaterialsVO,
                                                    data::RecordsetRef& omOutRS) override;
  bool GetOMOutListByMaterialItem(frame::MaterialItemRef& item, data::RecordsetRef& omOutRS) override;
  bool InitAttachMode(frame::LoginContextRef& login, data::ConnectionRef& conn,
                      frame::SystemInfoRef& info) override;

 private:
  frame::LoginContextRef login_;
  frame::SystemInfoRef info_;
  data::ConnectionRef conn_;
  std::shared_ptr<clsBaseAttachMode> baseMode_;
  std::shared_ptr<clsInvAttachMode> fallbackMode_;
};

}  // namespace tarnwick::attach

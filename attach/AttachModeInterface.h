// The public class "Tarnwick.IAttachMode": it only carries the interface. Its own operations do nothing
// and answer false or no object.
#pragma once

#include "frame/contracts/IAttachMode.h"

namespace tarnwick::attach {

class AttachModeInterface final : public frame::IAttachMode {
 public:
  std::string ClassName() const override { return "IAttachMode"; }
  bool GetOMOutList(data::ConnectionRef&, data::RecordsetRef&, data::RecordsetRef&, int32_t,
                    std::string) override {
    return false;
  }
  frame::MaterialItemRef GetMaterialItemByOMOutItem(frame::VoucherVORef&, data::RecordsetRef&) override {
    return nullptr;
  }
  bool GetOMOutListByMaterialItem(frame::MaterialItemRef&, data::RecordsetRef&) override { return false; }
  bool InitAttachMode(frame::LoginContextRef&, data::ConnectionRef&, frame::SystemInfoRef&) override {
    return false;
  }
};

}  // namespace tarnwick::attach

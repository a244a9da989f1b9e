// clsBaseAttachMode: builds the issued-material list for the concrete attach modes, which add their own
// condition (the receipt's order line or vendor) and hand the rest to it.
// Errors: GetOMOutList catches every error after copying sWhere.
// - It records the error in an error list of its own that dies with the call. The host's list never
//   sees it: the host learns only that no list is open.
// - It answers false.
// - Once the fill was attempted, the temporary table is dropped on that path too. So a failed build
//   does not break the next one on the same connection, nor does one that meets a table an earlier
//   build could not drop.
// Its other operations catch nothing.
#pragma once

#include <memory>

#include "attach/OwnedAttachMode.h"
#include "frame/contracts/IAttachMode.h"

namespace tarnwick::attach {

class clsBaseAttachMode final : public OwnedAttachMode {
 public:
  using OwnedAttachMode::InitAttachMode;
  std::string ClassName() const override { return "clsBaseAttachMode"; }

  bool GetOMOutList(data::ConnectionRef& conn, data::RecordsetRef& omInRS, data::RecordsetRef& omOutRS,
                    int32_t mstype, std::string sWhere) override;
  frame::MaterialItemRef GetMaterialItemByOMOutItem(frame::VoucherVORef&, data::RecordsetRef&) override {
    return nullptr;
  }
  bool GetOMOutListByMaterialItem(frame::MaterialItemRef&, data::RecordsetRef&) override { return false; }
  bool InitAttachMode(frame::LoginContextRef& login, data::ConnectionRef& conn,
                      frame::SystemInfoRef& info) override;

 private:
  frame::LoginContextRef login_;
  frame::SystemInfoRef info_;
  data::ConnectionRef conn_;
};

}  // namespace tarnwick::attach

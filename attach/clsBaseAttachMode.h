// clsBaseAttachMode: builds the issued-material list for the concrete attach modes, which add their own
// condition (the receipt's order line or vendor) and hand the rest to it.
// Errors: GetOMOutList catches every error after copying sWhere, records it in an error list of its own
// that dies with the call (the host's list never sees it: the host learns only that no list is open)
// and answers false; once the fill was attempted the temporary table is dropped on
// that path too, so a failed build (or one that meets a table an earlier build could not drop) does not
// break the next one on the same connection. Its other operations catch nothing.
#pragma once

#include <memory>

#include "frame/contracts/IAttachMode.h"

namespace tarnwick::attach {

class clsBaseAttachMode final : public frame::IAttachMode {
 public:
  std::string ClassName() const override { return "clsBaseAttachMode"; }

  bool GetOMOutList(data::ConnectionRef& conn, data::RecordsetRef& omInRS, data::RecordsetRef& omOutRS,
                    int32_t mstype, std::string sWhere) override;
  frame::MaterialItemRef GetMaterialItemByOMOutItem(frame::VoucherVORef&, data::RecordsetRef&) override {
    return nullptr;
  }
  bool GetOMOutListByMaterialItem(frame::MaterialItemRef&, data::RecordsetRef&) override { return false; }
  bool InitAttachMode(frame::LoginContextRef& login, data::ConnectionRef& conn,
                      frame::SystemInfoRef& info) override;
  // Records owner (a back reference that does not keep it alive), then initialises as above.
  void InitAttachMode(frame::LoginContextRef& login, data::ConnectionRef& conn, frame::SystemInfoRef& info,
                      const automation::ObjectRef& owner);

 private:
  frame::LoginContextRef login_;
  frame::SystemInfoRef info_;
  data::ConnectionRef conn_;
  std::weak_ptr<automation::Object> owner_;
};

}  // namespace tarnwick::attach

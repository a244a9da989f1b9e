// clsBOMMaterials: standard materials from the bill of materials of the received product, expanded by
// the suite's BOM service (iSettleMaterialMode 2). No error handling of its own: errors pass on.
#pragma once

#include "frame/contracts/IMaterialServices.h"
#include "frame/contracts/ISettleMaterials.h"
#include "materials/MaterialsContext.h"

namespace tarnwick::materials {

class clsBOMMaterials final : public frame::ISettleMaterials {
 public:
  std::string ClassName() const override { return "clsBOMMaterials"; }
  bool GetStandardMaterials(data::ConnectionRef& conn, data::RecordsetRef& omInRS,
                            frame::VoucherVORef& materialsVO) override;
  bool InitSettleMaterials(frame::LoginContextRef& login, data::ConnectionRef& conn,
                           frame::SystemInfoRef& info) override;

 private:
  MaterialsContext context_;
  frame::BomExpanderRef expander_;  // the one of the most recent call
};

}  // namespace tarnwick::materials

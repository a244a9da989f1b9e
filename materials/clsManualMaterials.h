// clsManualMaterials: no standard materials; the value object receives only the receipt's header values
// (iSettleMaterialMode 3). No error handling of its own: errors pass on.
#pragma once

#include "frame/contracts/IMaterialServices.h"
#include "frame/contracts/ISettleMaterials.h"
#include "materials/MaterialsContext.h"

namespace tarnwick::materials {

class clsManualMaterials final : public frame::ISettleMaterials {
 public:
  std::string ClassName() const override { return "clsManualMaterials"; }
  bool GetStandardMaterials(data::ConnectionRef& conn, data::RecordsetRef& omInRS,
                            frame::VoucherVORef& materialsVO) override;
  bool InitSettleMaterials(frame::LoginContextRef& login, data::ConnectionRef& conn,
                           frame::SystemInfoRef& info) override;

 private:
  MaterialsContext context_;
};

}  // namespace tarnwick::materials

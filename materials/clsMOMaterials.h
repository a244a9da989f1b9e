// clsMOMaterials: standard materials from the material list of the outsourcing order line the receipt
// was made from, scaled to the received quantity (iSettleMaterialMode 1).
// Errors: GetStandardMaterials catches every error and answers false, reporting nothing;
// InitSettleMaterials passes every error on.
#pragma once

#include "frame/NumberFormat.h"
#include "frame/contracts/IMaterialServices.h"
#include "frame/contracts/ISettleMaterials.h"
#include "materials/MaterialsContext.h"

namespace tarnwick::materials {

class clsMOMaterials final : public frame::ISettleMaterials {
 public:
  std::string ClassName() const override { return "clsMOMaterials"; }
  bool GetStandardMaterials(data::ConnectionRef& conn, data::RecordsetRef& omInRS,
                            frame::VoucherVORef& materialsVO) override;
  bool InitSettleMaterials(frame::LoginContextRef& login, data::ConnectionRef& conn,
                           frame::SystemInfoRef& info) override;

 private:
  MaterialsContext context_;
  frame::NumberFormat quantityFormat_;
};

}  // namespace tarnwick::materials

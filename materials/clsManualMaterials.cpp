#include "materials/clsManualMaterials.h"

#include "frame/contracts/ProgIds.h"
#include "materials/ReceiptHeader.h"
#include "platform/automation/ClassRegistry.h"

namespace tarnwick::materials {

bool clsManualMaterials::InitSettleMaterials(frame::LoginContextRef& login, data::ConnectionRef& conn,
                                             frame::SystemInfoRef& info) {
  login_ = login;
  conn_ = conn;
  info_ = info;
  service_ = automation::ClassRegistry::Instance().CreateAs<frame::MaterialListService>(
      frame::progid::kMaterialListService);
  service_->Init("OM02", info, conn, login);
  return true;
}

bool clsManualMaterials::GetStandardMaterials(data::ConnectionRef& conn, data::RecordsetRef& omInRS,
                                              frame::VoucherVORef& materialsVO) {
  if (!omInRS || !materialsVO) automation::Raise(automation::errc::kObjectNotSet, ClassName());
  service_->LoadMaterials(materialsVO, conn, 0, 0, 0);
  WriteReceiptHeader(*omInRS, *materialsVO);
  return true;
}

}  // namespace tarnwick::materials

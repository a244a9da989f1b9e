#include "materials/clsManualMaterials.h"

#include "materials/ReceiptHeader.h"

namespace tarnwick::materials {

bool clsManualMaterials::InitSettleMaterials(frame::LoginContextRef& login, data::ConnectionRef& conn,
                                             frame::SystemInfoRef& info) {
  context_.Init(login, conn, info);
  return true;
}

bool clsManualMaterials::GetStandardMaterials(data::ConnectionRef& conn, data::RecordsetRef& omInRS,
                                              frame::VoucherVORef& materialsVO) {
  if (!omInRS || !materialsVO) automation::Raise(automation::errc::kObjectNotSet, ClassName());
  context_.service->LoadMaterials(materialsVO, conn, 0, 0, 0);
  WriteReceiptHeader(*omInRS, *materialsVO);
  return true;
}

}  // namespace tarnwick::materials

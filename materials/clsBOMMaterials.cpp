#include "materials/clsBOMMaterials.h"

#include "frame/contracts/FieldNames.h"
#include "frame/contracts/ProgIds.h"
#include "materials/ReceiptHeader.h"
#include "platform/automation/ClassRegistry.h"

namespace tarnwick::materials {

namespace field = frame::field;

using automation::ClassRegistry;

bool clsBOMMaterials::InitSettleMaterials(frame::LoginContextRef& login, data::ConnectionRef& conn,
                                          frame::SystemInfoRef& info) {
  context_.Init(login, conn, info);
  return true;
}

bool clsBOMMaterials::GetStandardMaterials(data::ConnectionRef& conn, data::RecordsetRef& omInRS,
                                           frame::VoucherVORef& materialsVO) {
  if (!omInRS || !materialsVO) automation::Raise(automation::errc::kObjectNotSet, ClassName());
  context_.service->LoadMaterials(materialsVO, conn, 0, 0, 0);
  WriteReceiptHeader(*omInRS, *materialsVO);
  auto factory =
      ClassRegistry::Instance().CreateAs<frame::BomServiceFactory>(frame::progid::kBomServiceFactory);
  expander_ = factory->Create("", context_.info, context_.login, "BYBOM");
  if (!expander_)
    automation::Raise(automation::errc::kObjectNotSet, ClassName(), "the BOM service gave no expander");
  // The plain conversion, not the null-safe one: a Null received quantity is an error here.
  const double quantity = omInRS->Value(field::kIQuantity).ToDouble();
  return expander_->Expand(materialsVO, conn, 0, quantity);
}

}  // namespace tarnwick::materials

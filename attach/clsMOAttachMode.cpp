#include "attach/clsMOAttachMode.h"

#include <string>

#include "attach/SqlText.h"
#include "frame/contracts/FieldNames.h"
#include "frame/modPublic.h"

namespace tarnwick::attach {

namespace field = frame::field;

using frame::NullToLng;

bool clsMOAttachMode::InitAttachMode(frame::LoginContextRef& login, data::ConnectionRef& conn,
                                     frame::SystemInfoRef& info) {
  login_ = login;
  conn_ = conn;
  info_ = info;
  if (owner_.expired()) owner_ = weak_from_this();
  baseMode_ = std::make_shared<clsBaseAttachMode>();
  baseMode_->InitAttachMode(login, conn, info, owner_.lock());
  fallbackMode_ = std::make_shared<clsInvAttachMode>();
  return fallbackMode_->InitAttachMode(login, conn, info);
}

bool clsMOAttachMode::GetOMOutList(data::ConnectionRef& conn, data::RecordsetRef& omInRS,
                                   data::RecordsetRef& omOutRS, int32_t mstype, std::string sWhere) {
  if (!omInRS)
    automation::Raise(automation::errc::kObjectNotSet, ClassName(), "the receipt recordset is not set");
  // A receipt without an order line asks for line 0, which normally lists nothing.
  const std::string line = std::to_string(NullToLng(omInRS->Value(field::kIOModId)));
  std::string condition = TrimBlanks(sWhere).empty() ? " recordoutlist.iomodid=" + line
                                                     : sWhere + " and recordoutlist.iomodid=" + line;
  return baseMode_->GetOMOutList(conn, omInRS, omOutRS, mstype, std::move(condition));
}

frame::MaterialItemRef clsMOAttachMode::GetMaterialItemByOMOutItem(frame::VoucherVORef& UnitMaterialsVO,
                                                                   data::RecordsetRef& omOutRS) {
  if (!omOutRS || !UnitMaterialsVO) automation::Raise(automation::errc::kObjectNotSet, ClassName());
  // An allocated row keeps its item whatever its ids say.
  const int32_t index = NullToLng(omOutRS->Value(field::kItemIndex));
  if (index > 0) return UnitMaterialsVO->Item(index);

  const int32_t orderMaterial = NullToLng(omOutRS->Value(field::kIOMoMId));
  if (frame::MaterialItemRef match =
          UnitMaterialsVO->SelectFirstItem("//z:row[@momaterialsid=" + std::to_string(orderMaterial) + "]")) {
    return match;
  }
  return fallbackMode_->GetMaterialItemByOMOutItem(UnitMaterialsVO, omOutRS);
}

bool clsMOAttachMode::GetOMOutListByMaterialItem(frame::MaterialItemRef& item, data::RecordsetRef& omOutRS) {
  if (!item || !omOutRS) automation::Raise(automation::errc::kObjectNotSet, ClassName());
  const int32_t orderMaterial = NullToLng(item->Value(field::kMoMaterialsId));
  omOutRS->SetFilter("iomomid=" + std::to_string(orderMaterial));
  if (omOutRS->RecordCount() == 0) fallbackMode_->GetOMOutListByMaterialItem(item, omOutRS);
  return true;
}

}  // namespace tarnwick::attach

#include "materials/clsMOMaterials.h"

#include "frame/FixedTexts.h"
#include "frame/contracts/FieldNames.h"
#include "frame/contracts/IErrorList.h"
#include "frame/contracts/ProgIds.h"
#include "frame/modPublic.h"
#include "platform/automation/ClassRegistry.h"

namespace tarnwick::materials {

namespace field = frame::field;

using automation::ClassRegistry;
using frame::NullToBool;
using frame::NullToDbl;
using frame::NullToLng;

bool clsMOMaterials::InitSettleMaterials(frame::LoginContextRef& login, data::ConnectionRef& conn,
                                         frame::SystemInfoRef& info) {
  context_.Init(login, conn, info);
  if (!info)
    automation::Raise(automation::errc::kObjectNotSet, ClassName(), "the system information is not set");
  quantityFormat_ = frame::NumberFormat::WithDecimals(info->QuantityDecimals());
  return true;
}

bool clsMOMaterials::GetStandardMaterials(data::ConnectionRef& conn, data::RecordsetRef& omInRS,
                                          frame::VoucherVORef& materialsVO) {
  try {
    if (!omInRS || !materialsVO) automation::Raise(automation::errc::kObjectNotSet, ClassName());
    auto checks = ClassRegistry::Instance().CreateAs<frame::ErrorList>(frame::progid::kErrorList);
    const automation::Variant line = omInRS->Value(field::kIOModId);
    checks->Ensure(!line.IsNull() && NullToLng(line) > 0, frame::fixed_text::kReceiptNotFromOrder);
    const bool loaded =
        context_.service->LoadMaterials(materialsVO, conn, NullToLng(omInRS->Value(field::kIOModId)), 0, 0);
    checks->Ensure(loaded, frame::fixed_text::kOrderMaterialsNotLoaded);

    const double received = quantityFormat_.Round(NullToDbl(omInRS->Value(field::kIQuantity)));
    const double lineQuantity = quantityFormat_.Round(NullToDbl(materialsVO->HeadValue(field::kIQuantity)));
    if (lineQuantity != 0 && received != lineQuantity) {
      // Positions are 16-bit: a value object of more than 32,767 rows overflows here.
      const int16_t count = automation::Variant(materialsVO->ItemCount()).ToInt16();
      for (int16_t i = 1; i <= count; ++i) {
        frame::MaterialItemRef item = materialsVO->Item(i);
        const double q = quantityFormat_.Round(NullToDbl(item->Value(field::kIQuantity)));
        const double s = quantityFormat_.Round(q * received / lineQuantity);
        // A flagged row follows the received quantity both ways; an unflagged one is only ever reduced
        // (compared on signed values, so a negative row changes only when it grows more negative).
        if (NullToBool(item->Value(field::kBFVQty))) {
          item->SetValue(field::kIQuantity, s);
        } else if (q - s > 0) {
          item->SetValue(field::kIQuantity, s);
        }
        if (i == INT16_MAX) break;
      }
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tarnwick::materials

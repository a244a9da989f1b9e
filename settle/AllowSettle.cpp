// AllowSettle: before the host saves a settlement, records in errs every material whose settled quantity
// or amount has the wrong sign for the mode, and every material whose settled quantity falls short of its
// standard quantity. The result says only whether the checks ran through.
#include "frame/Direction.h"
#include "frame/contracts/FieldNames.h"
#include "frame/mdlLoggerCaller.h"
#include "frame/modPublic.h"
#include "frame/mod_multilang.h"
#include "settle/clsSettleStrategy.h"

namespace tarnwick::settle {

namespace field = frame::field;

using automation::Variant;
using frame::NullToDbl;

bool clsSettleStrategy::AllowSettle(ConnectionRef& /*conn*/, VoucherVORef& UnitMaterialsVO,
                                    RecordsetRef& /*omInRS*/, RecordsetRef& /*omOutRS*/, int32_t mstype,
                                    ErrorListRef& errs) {
  // The trace name is kept as the suite has always written it ("AllSettle", not "AllowSettle"): trace
  // readers and their filters know the operation by this name.
  static constexpr const char* kTrace = "clsSettleStrategy.AllSettle";
  frame::LogEnter(kTrace);
  try {
    if (!UnitMaterialsVO || !errs)
      automation::Raise(automation::errc::kObjectNotSet, "clsSettleStrategy.AllowSettle");
    const bool settle = frame::Settles(frame::DirectionOf(mstype));
    const char* const signQuantity = settle ? "Borvan.OM.Tarnwick.00001" : "Borvan.OM.Tarnwick.00006";
    const char* const signAmount = settle ? "Borvan.OM.Tarnwick.00002" : "Borvan.OM.Tarnwick.00007";
    const char* const shortfall = settle ? "Borvan.OM.Tarnwick.00003" : "Borvan.OM.Tarnwick.00008";

    // Positions are 16-bit: more than 32,767 items overflow before the first check.
    const int16_t count = Variant(UnitMaterialsVO->ItemCount()).ToInt16();
    for (int32_t i = 1; i <= count; ++i) {
      frame::MaterialItemRef item = UnitMaterialsVO->Item(i);
      const double settled = quantityFormat_.Round(NullToDbl(item->Value(field::kIsQuantity)));
      const double amount = amountFormat_.Round(NullToDbl(item->Value(field::kIsMoney)));
      const double standard = quantityFormat_.Round(NullToDbl(item->Value(field::kIQuantity)));
      // In a settlement nothing may be negative and the standard must be reached; in a reversal nothing
      // may be positive and the (negative) standard must be reached. Going beyond it records nothing.
      if (settle ? settled < 0 : settled > 0) errs->AddError(frame::GetText(signQuantity));
      if (settle ? amount < 0 : amount > 0) errs->AddError(frame::GetText(signAmount));
      if (settle ? standard - settled > 0 : standard - settled < 0) {
        // The material code, the standard quantity and the settled quantity, as the format writes them.
        const Variant code = item->Value(field::kCInvCode);
        const Variant standardText(quantityFormat_.Format(NullToDbl(item->Value(field::kIQuantity))));
        const Variant settledText(quantityFormat_.Format(NullToDbl(item->Value(field::kIsQuantity))));
        errs->AddEntry(frame::GetTextArgs(shortfall, {code, standardText, settledText}));
      }
    }
    frame::LogExit(kTrace);
    return true;
  } catch (const std::exception&) {
    const automation::Error error = automation::CurrentError("clsSettleStrategy.AllowSettle");
    if (!errs) throw error;
    errs->AddRuntimeError(error, 0, 3);
    frame::LogExit(kTrace);
    return false;
  }
}

}  // namespace tarnwick::settle

// CheckOMOut: keeps one settlement consistent while an issue row is ticked, unticked or its settled
// quantity edited. The changed row is the current row of omOutRS; sKey names the changed column.
//
// Where it rounds: the item's remaining need and the row's open quantity are rounded with the quantity
// format before they are compared or taken; amounts are rounded with the amount format when they are
// written into the row. The whole open quantity of a row is added unrounded, and the receipt's fee is
// the plain sum of the items' amounts.
//
// Failure: the list is put back at its last commit, and the item's totals at their values before the
// call, so that an item's totals always equal the sums over its rows.

#include "frame/contracts/FieldNames.h"
#include "frame/modPublic.h"
#include "frame/mod_multilang.h"
#include "settle/ListColumns.h"
#include "settle/clsSettleStrategy.h"

namespace tarnwick::settle {

namespace field = frame::field;
namespace {

using automation::Variant;
using frame::NullToDbl;
using frame::NullToLng;

constexpr const char* kNoItem = "Borvan.OM.Tarnwick.00021";

// The totals of a material item as they were before the call, put back on the error path.
struct SavedTotals {
  frame::MaterialItemRef item;
  Variant isquantity;
  Variant ismoney;

  // Both values are read before anything is kept: a read that fails must not leave half a copy for
  // Restore to write over the item's totals.
  void Save(const frame::MaterialItemRef& target) {
    if (item) return;
    Variant quantity = target->Value(field::kIsQuantity);
    Variant money = target->Value(field::kIsMoney);
    item = target;
    isquantity = std::move(quantity);
    ismoney = std::move(money);
  }
  void Restore() const {
    if (!item) return;
    item->SetValue(field::kIsQuantity, isquantity);
    item->SetValue(field::kIsMoney, ismoney);
  }
};

}  // namespace

bool clsSettleStrategy::CheckOMOut(VoucherVORef& UnitMaterialsVO, RecordsetRef& omInRS, RecordsetRef& omOutRS,
                                   int32_t mstype, ErrorListRef& errs, std::string sKey) {
  for (char& c : sKey) c = automation::AsciiLower(c);
  return CheckRow(UnitMaterialsVO, omInRS, omOutRS, mstype, errs, sKey, nullptr);
}

bool clsSettleStrategy::CheckRow(VoucherVORef& UnitMaterialsVO, RecordsetRef& omInRS, RecordsetRef& omOutRS,
                                 int32_t mstype, ErrorListRef& errs, std::string_view sKey,
                                 const ListColumns* columns) {
  const auto Q = [this](double x) { return quantityRounding_.Round(quantityFormat_, x); };
  const auto A = [this](double x) { return amountRounding_.Round(amountFormat_, x); };

  SavedTotals saved;
  bool committed = false;
  try {
    if (!omOutRS || !UnitMaterialsVO || !omInRS || !errs) {
      automation::Raise(automation::errc::kObjectNotSet, "clsSettleStrategy.CheckOMOut");
    }
    data::Recordset& rs = *omOutRS;
    const ListColumns col = columns ? *columns : ListColumns::Of(rs);

    if (sKey == field::kBSelected) {
      frame::MaterialItemRef item = RequireAttachMode()->GetMaterialItemByOMOutItem(UnitMaterialsVO, omOutRS);
      if (NullToLng(rs.Value(col.bselected)) == 1) {
        if (!item) {
          errs->AddError(frame::GetText(kNoItem));
        } else {
          double remaining = Q(NullToDbl(item->Value(field::kIQuantity))) - Q(NullToDbl(item->Value(field::kIsQuantity)));
          const double need = Q(NullToDbl(rs.Value(col.ineedmsquantity)));
          if (mstype == 1 && remaining < 0) remaining = 0;
          if (mstype == 2 && remaining > 0) remaining = 0;
          const bool takeRemaining = need != 0 && ((mstype == 1 && Q(need) - Q(remaining) >= 0) ||
                                                   (mstype == 2 && Q(need) - Q(remaining) <= 0));
          const double taken = takeRemaining ? remaining : need;
          const double base =
              takeRemaining ? Q(NullToDbl(rs.Value(col.imsquantity))) : NullToDbl(rs.Value(col.imsquantity));
          rs.SetValue(col.imsquantity, base + taken);
          rs.SetValue(col.imsprice,
                      A(NullToDbl(rs.Value(col.iunitcost)) * NullToDbl(rs.Value(col.imsquantity))));
          saved.Save(item);
          item->SetValue(field::kIsQuantity, NullToDbl(item->Value(field::kIsQuantity)) + taken);
          item->SetValue(field::kIsMoney, NullToDbl(item->Value(field::kIsMoney)) + NullToDbl(rs.Value(col.imsprice)));
          rs.SetValue(col.itemindex, Variant(item->Index()));
        }
      } else if (!item) {
        errs->AddError(frame::GetText(kNoItem));
      } else {
        saved.Save(item);
        item->SetValue(field::kIsQuantity,
                       NullToDbl(item->Value(field::kIsQuantity)) - NullToDbl(rs.Value(col.imsquantity)));
        item->SetValue(field::kIsMoney, NullToDbl(item->Value(field::kIsMoney)) - NullToDbl(rs.Value(col.imsprice)));
        rs.SetValue(col.imsquantity, 0.0);
        rs.SetValue(col.imsprice, 0.0);
        rs.SetValue(col.itemindex, Variant(int32_t{0}));
      }
    } else if (sKey == field::kIMsQuantity) {
      rs.SetValue(col.imsquantity, Q(NullToDbl(rs.Value(col.imsquantity))));
      // Each check reads the row anew; the first that fails ends the call before any item changes.
      struct Check {
        int32_t negative;
        int relation;  // -1: ims < 0, +1: ims > 0, -2: ims - need <= 0, +2: ims - need >= 0
        const char* key;
      };
      static constexpr Check kSettleChecks[] = {{1, -1, "Borvan.OM.Tarnwick.00013"},
                                                {1, +2, "Borvan.OM.Tarnwick.00014"},
                                                {0, +1, "Borvan.OM.Tarnwick.00015"},
                                                {0, -2, "Borvan.OM.Tarnwick.00016"}};
      static constexpr Check kReverseChecks[] = {{1, +1, "Borvan.OM.Tarnwick.00017"},
                                                 {1, -2, "Borvan.OM.Tarnwick.00018"},
                                                 {0, -1, "Borvan.OM.Tarnwick.00019"},
                                                 {0, +2, "Borvan.OM.Tarnwick.00020"}};
      for (const Check& check : mstype == 1 ? kSettleChecks : kReverseChecks) {
        if (NullToLng(rs.Value(col.bnegative)) != check.negative) continue;
        const double ims = Q(NullToDbl(rs.Value(col.imsquantity)));
        const double need = Q(NullToDbl(rs.Value(col.ineedmsquantity)));
        bool holds = false;
        switch (check.relation) {
          case -1:
            holds = ims < 0;
            break;
          case +1:
            holds = ims > 0;
            break;
          case -2:
            holds = ims - need <= 0;
            break;
          case +2:
            holds = ims - need >= 0;
            break;
        }
        errs->Ensure(holds, frame::GetText(check.key));
      }
      rs.SetValue(col.imsprice, A(NullToDbl(rs.Value(col.iunitcost)) * NullToDbl(rs.Value(col.imsquantity))));
      frame::MaterialItemRef item = RequireAttachMode()->GetMaterialItemByOMOutItem(UnitMaterialsVO, omOutRS);
      if (!item) {
        errs->AddError(frame::GetText(kNoItem));
      } else {
        // The committed values are those of the previous successful call, so the item moves by exactly
        // the change since then.
        saved.Save(item);
        item->SetValue(field::kIsQuantity, NullToDbl(item->Value(field::kIsQuantity)) -
                                         NullToDbl(rs.OriginalValue(col.imsquantity)) +
                                         NullToDbl(rs.Value(col.imsquantity)));
        item->SetValue(field::kIsMoney, NullToDbl(item->Value(field::kIsMoney)) -
                                      NullToDbl(rs.OriginalValue(col.imsprice)) +
                                      NullToDbl(rs.Value(col.imsprice)));
      }
    }

    rs.UpdateBatch();
    committed = true;

    omInRS->SetValue(field::kIMaterialFee, 0.0);
    // Positions are 16-bit: more than 32,767 items overflow here.
    const int16_t count = Variant(UnitMaterialsVO->ItemCount()).ToInt16();
    omInRS->SetValue(field::kIMaterialFee, UnitMaterialsVO->SumItemValues(count, field::kIsMoney));
    return true;
  } catch (const std::exception&) {
    const automation::Error error = automation::CurrentError("clsSettleStrategy.CheckOMOut");
    if (!omOutRS || !errs) throw error;
    omOutRS->CancelBatch();
    if (!committed) saved.Restore();
    errs->AddRuntimeError(error, 0, 3);
    return false;
  }
}

}  // namespace tarnwick::settle

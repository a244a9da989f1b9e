// CheckOMOut: keeps one settlement consistent while an issue row is ticked, unticked or its settled
// quantity edited. The changed row is the current row of omOutRS; sKey names the changed column.
//
// Where it rounds: the item's remaining need and the row's open quantity are rounded with the quantity
// format before they are compared or taken; amounts are rounded with the amount format when they are
// written into the row. The whole open quantity of a row is added unrounded, and the receipt's fee is
// the plain sum of the items' amounts. A take, or an edit, that its rounding brings past the row's exact
// open quantity is capped there (docs/decisions.md, "A take never passes its row's bound").
//
// Failure: the list is put back at its last commit, and the item's totals at their values before the
// call, so that an item's totals always equal the sums over its rows.

#include <cmath>

#include "frame/Direction.h"
#include "frame/NumberFormat.h"
#include "frame/contracts/FieldNames.h"
#include "frame/modPublic.h"
#include "frame/mod_multilang.h"
#include "settle/ListColumns.h"
#include "settle/SettleStrategyImpl.h"
#include "settle/clsSettleStrategy.h"

namespace tarnwick::settle {

namespace field = frame::field;

namespace {

using automation::Variant;
using frame::NullToDbl;
using frame::NullToLng;
using frame::Settles;

constexpr const char* kNoItem = "Borvan.OM.Tarnwick.00021";

// What an edited settled quantity ims must be, against zero or against the row's open quantity need.
enum class Relation { kBelowZero, kAboveZero, kAtMostNeed, kAtLeastNeed };

bool Holds(Relation relation, double ims, double need) {
  switch (relation) {
    case Relation::kBelowZero:
      return ims < 0;
    case Relation::kAboveZero:
      return ims > 0;
    case Relation::kAtMostNeed:
      return ims - need <= 0;
    case Relation::kAtLeastNeed:
      return ims - need >= 0;
  }
  return false;
}

// One check of an edit: it applies to the rows whose bnegative is the given value.
struct EditCheck {
  int32_t bnegative;
  Relation relation;
  const char* key;  // the message when the relation does not hold
};

// A settled quantity has the sign of the issue, is not 0 and does not go beyond the open quantity; a
// released one has the opposite sign, which the open quantity of a reversal list has too.
constexpr EditCheck kSettleChecks[] = {{1, Relation::kBelowZero, "Borvan.OM.Tarnwick.00013"},
                                       {1, Relation::kAtLeastNeed, "Borvan.OM.Tarnwick.00014"},
                                       {0, Relation::kAboveZero, "Borvan.OM.Tarnwick.00015"},
                                       {0, Relation::kAtMostNeed, "Borvan.OM.Tarnwick.00016"}};
constexpr EditCheck kReverseChecks[] = {{1, Relation::kAboveZero, "Borvan.OM.Tarnwick.00017"},
                                        {1, Relation::kAtMostNeed, "Borvan.OM.Tarnwick.00018"},
                                        {0, Relation::kBelowZero, "Borvan.OM.Tarnwick.00019"},
                                        {0, Relation::kAtLeastNeed, "Borvan.OM.Tarnwick.00020"}};

// Whether a row's settled quantity `value` passes its exact open quantity `bound` (the row's need
// before rounding): the same sign, and further from zero at 15 significant digits, so that the binary
// residue of the need's subtraction is never an excess.
bool PassesBound(double value, double bound) {
  if (!(value * bound > 0) || std::fabs(value) <= std::fabs(bound)) return false;
  const frame::NumberFormat general;
  return std::fabs(general.Round(value)) > std::fabs(general.Round(bound));
}

}  // namespace

// The totals of a material item as they were before the call, put back on the error path.
struct SettleStrategyImpl::SavedTotals {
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

bool clsSettleStrategy::CheckOMOut(VoucherVORef& UnitMaterialsVO, RecordsetRef& omInRS, RecordsetRef& omOutRS,
                                   int32_t mstype, ErrorListRef& errs, std::string sKey) {
  for (char& c : sKey) c = automation::AsciiLower(c);
  return impl_->CheckRow(UnitMaterialsVO, omInRS, omOutRS, frame::DirectionOf(mstype), errs, sKey, nullptr);
}

bool SettleStrategyImpl::CheckRow(VoucherVORef& UnitMaterialsVO, RecordsetRef& omInRS, RecordsetRef& omOutRS,
                                  frame::Direction direction, ErrorListRef& errs, std::string_view sKey,
                                  const ListColumns* columns) {
  SavedTotals saved;
  bool committed = false;
  try {
    if (!omOutRS || !UnitMaterialsVO || !omInRS || !errs) {
      automation::Raise(automation::errc::kObjectNotSet, "clsSettleStrategy.CheckOMOut");
    }
    data::Recordset& rs = *omOutRS;
    const ListColumns col = columns ? *columns : ListColumns::Of(rs);

    if (sKey == field::kBSelected) {
      // The item is asked for before the tick is looked at.
      const frame::MaterialItemRef item =
          owner_.RequireAttachMode()->GetMaterialItemByOMOutItem(UnitMaterialsVO, omOutRS);
      const bool ticked = NullToLng(rs.Value(col.bselected)) == 1;
      if (!item) {
        errs->AddError(frame::GetText(kNoItem));
      } else if (ticked) {
        TickRow(rs, col, direction, item, saved);
      } else {
        UntickRow(rs, col, item, saved);
      }
    } else if (sKey == field::kIMsQuantity) {
      EditRow(UnitMaterialsVO, omOutRS, col, direction, *errs, saved);
    }

    // A row without an item, and any other key, are committed too.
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

void SettleStrategyImpl::TickRow(data::Recordset& rs, const ListColumns& col, frame::Direction direction,
                                 const frame::MaterialItemRef& item, SavedTotals& saved) {
  double remaining = RoundQuantity(NullToDbl(item->Value(field::kIQuantity))) -
                     RoundQuantity(NullToDbl(item->Value(field::kIsQuantity)));
  const double need = RoundQuantity(NullToDbl(rs.Value(col.ineedmsquantity)));
  // A settlement never takes back what an item has beyond its standard, a reversal never gives more;
  // a direction of any other number has neither rule and always takes the whole open quantity.
  const bool settles = direction == frame::Direction::kSettle;
  const bool reverses = direction == frame::Direction::kReverse;
  if (settles && remaining < 0) remaining = 0;
  if (reverses && remaining > 0) remaining = 0;
  const bool takeRemaining = need != 0 && ((settles && RoundQuantity(need) - RoundQuantity(remaining) >= 0) ||
                                           (reverses && RoundQuantity(need) - RoundQuantity(remaining) <= 0));
  double taken = takeRemaining ? remaining : need;
  const double base = takeRemaining ? RoundQuantity(NullToDbl(rs.Value(col.imsquantity)))
                                    : NullToDbl(rs.Value(col.imsquantity));
  // A take rounded at the quantity decimals can pass the row's exact open quantity (2.5 open rounds to
  // 3 at no decimals): beyond the issued quantity, or beyond what a reversal's receipt holds. The row
  // then takes exactly what is open, and the item follows the capped take.
  const double open = NullToDbl(rs.Value(col.ineedmsquantity));
  if (PassesBound(base + taken, open)) taken = open - base;
  rs.SetValue(col.imsquantity, base + taken);
  rs.SetValue(col.imsprice,
              RoundAmount(NullToDbl(rs.Value(col.iunitcost)) * NullToDbl(rs.Value(col.imsquantity))));
  saved.Save(item);
  item->SetValue(field::kIsQuantity, NullToDbl(item->Value(field::kIsQuantity)) + taken);
  item->SetValue(field::kIsMoney,
                 NullToDbl(item->Value(field::kIsMoney)) + NullToDbl(rs.Value(col.imsprice)));
  rs.SetValue(col.itemindex, Variant(item->Index()));
}

void SettleStrategyImpl::UntickRow(data::Recordset& rs, const ListColumns& col,
                                   const frame::MaterialItemRef& item, SavedTotals& saved) {
  saved.Save(item);
  item->SetValue(field::kIsQuantity,
                 NullToDbl(item->Value(field::kIsQuantity)) - NullToDbl(rs.Value(col.imsquantity)));
  item->SetValue(field::kIsMoney,
                 NullToDbl(item->Value(field::kIsMoney)) - NullToDbl(rs.Value(col.imsprice)));
  rs.SetValue(col.imsquantity, 0.0);
  rs.SetValue(col.imsprice, 0.0);
  rs.SetValue(col.itemindex, Variant(int32_t{0}));
}

void SettleStrategyImpl::EditRow(VoucherVORef& UnitMaterialsVO, RecordsetRef& omOutRS, const ListColumns& col,
                                 frame::Direction direction, frame::ErrorList& errs, SavedTotals& saved) {
  data::Recordset& rs = *omOutRS;
  rs.SetValue(col.imsquantity, RoundQuantity(NullToDbl(rs.Value(col.imsquantity))));
  // Each check reads the row anew; the first that fails ends the call before any item changes.
  for (const EditCheck& check : Settles(direction) ? kSettleChecks : kReverseChecks) {
    if (NullToLng(rs.Value(col.bnegative)) != check.bnegative) continue;
    const double ims = RoundQuantity(NullToDbl(rs.Value(col.imsquantity)));
    const double need = RoundQuantity(NullToDbl(rs.Value(col.ineedmsquantity)));
    errs.Ensure(Holds(check.relation, ims, need), frame::GetText(check.key));
  }
  // An edit that passed against the rounded open quantity may still pass the exact one once rounded
  // (an edit of 3 on 2.5 open at no decimals): it takes what is open, as a tick does.
  const double open = NullToDbl(rs.Value(col.ineedmsquantity));
  if (PassesBound(NullToDbl(rs.Value(col.imsquantity)), open)) rs.SetValue(col.imsquantity, open);
  rs.SetValue(col.imsprice,
              RoundAmount(NullToDbl(rs.Value(col.iunitcost)) * NullToDbl(rs.Value(col.imsquantity))));
  const frame::MaterialItemRef item =
      owner_.RequireAttachMode()->GetMaterialItemByOMOutItem(UnitMaterialsVO, omOutRS);
  if (!item) {
    errs.AddError(frame::GetText(kNoItem));
    return;
  }
  // The committed values are those of the previous successful call, so the item moves by exactly the
  // change since then.
  saved.Save(item);
  item->SetValue(field::kIsQuantity, NullToDbl(item->Value(field::kIsQuantity)) -
                                         NullToDbl(rs.OriginalValue(col.imsquantity)) +
                                         NullToDbl(rs.Value(col.imsquantity)));
  item->SetValue(field::kIsMoney, NullToDbl(item->Value(field::kIsMoney)) -
                                      NullToDbl(rs.OriginalValue(col.imsprice)) +
                                      NullToDbl(rs.Value(col.imsprice)));
}

}  // namespace tarnwick::settle

// SpreadUsedMaterialsForOMIn: settles one receipt automatically. It clears every earlier choice in the
// list, computes the standard materials afresh and then, item by item, ticks the item's open issue rows
// in list order, letting CheckOMOut give each row what the item still needs, until the item is covered.
// Because the list is ordered negative rows first, then by date, then by larger open quantity, and a
// ticked row receives at most the remaining need, the rows of a material are consumed greedily in that
// order; a row already used by an earlier material is passed over.
//
// Failure: the list goes back to its last commit, and when the reset of the list was committed but the
// items still hold the totals of the earlier allocation, their totals are reset too; so after a failed
// spreading every item's totals still equal the sums over its rows, and the host's next commit of the
// list takes no half-done change.
#include "frame/Direction.h"
#include "frame/contracts/FieldNames.h"
#include "frame/modPublic.h"
#include "settle/ListColumns.h"
#include "settle/SettleStrategyImpl.h"
#include "settle/clsSettleStrategy.h"

namespace tarnwick::settle {

namespace field = frame::field;

using automation::Variant;
using frame::NullToDbl;
using frame::NullToLng;

bool clsSettleStrategy::SpreadUsedMaterialsForOMIn(VoucherVORef& UnitMaterialsVO, RecordsetRef& omInRS,
                                                   RecordsetRef& omOutRS, int32_t mstype,
                                                   ErrorListRef& errs) {
  const frame::Direction direction = frame::DirectionOf(mstype);
  const Variant zero(0.0);
  const Variant none(int32_t{0});
  const Variant ticked(int32_t{1});
  bool listReset = false;
  bool itemsReset = false;
  try {
    if (!omOutRS || !UnitMaterialsVO) {
      automation::Raise(automation::errc::kObjectNotSet, "clsSettleStrategy.SpreadUsedMaterialsForOMIn");
    }
    data::Recordset& rs = *omOutRS;
    rs.SetFilter("");
    if (!rs.IsBOF()) rs.MoveFirst();
    const ListColumns col = ListColumns::Of(rs);
    while (!rs.IsEOF()) {
      rs.SetValue(col.imsquantity, zero);
      rs.SetValue(col.imsprice, zero);
      rs.SetValue(col.bselected, none);
      rs.SetValue(col.itemindex, none);
      rs.MoveNext();
    }
    rs.UpdateBatch();
    listReset = true;
    if (!rs.IsBOF()) rs.MoveFirst();

    RequireSettleMaterials()->GetStandardMaterials(conn_, omInRS, UnitMaterialsVO);

    // Positions are 16-bit: more than 32,767 items overflow here.
    int16_t count = Variant(UnitMaterialsVO->ItemCount()).ToInt16();
    for (int32_t i = 1; i <= count; ++i) {
      frame::MaterialItemRef item = UnitMaterialsVO->Item(i);
      item->SetValue(field::kIsQuantity, zero);
      item->SetValue(field::kIsMoney, zero);
    }
    itemsReset = true;

    count = Variant(UnitMaterialsVO->ItemCount()).ToInt16();
    for (int32_t i = 1; i <= count; ++i) {
      frame::MaterialItemRef item = UnitMaterialsVO->Item(i);
      RequireAttachMode()->GetOMOutListByMaterialItem(item, omOutRS);
      const Variant index(item->Index());
      while (!rs.IsEOF()) {
        if (NullToLng(rs.Value(col.bselected)) != 0) {
          rs.MoveNext();
          continue;
        }
        rs.SetValue(col.bselected, ticked);
        rs.SetValue(col.itemindex, index);
        if (impl_->CheckRow(UnitMaterialsVO, omInRS, omOutRS, direction, errs, field::kBSelected, &col)) {
          // A row that can give nothing stays unused.
          if (impl_->RoundQuantity(NullToDbl(rs.Value(col.imsquantity))) == 0) {
            rs.SetValue(col.bselected, none);
            rs.SetValue(col.itemindex, none);
          }
        }
        rs.UpdateBatch();
        // Covered when standard and settled quantity write the same text with the quantity format, that
        // is when their rounded values are equal.
        if (impl_->RoundQuantity(NullToDbl(item->Value(field::kIQuantity))) ==
            impl_->RoundQuantity(NullToDbl(item->Value(field::kIsQuantity)))) {
          break;
        }
        rs.MoveNext();
      }
    }

    rs.SetFilter("");
    return true;
  } catch (const std::exception&) {
    if (omOutRS) {
      omOutRS->CancelBatch();
      omOutRS->SetFilter("");
    }
    // Every item the value object holds now, however many: the 16-bit count may be what failed.
    if (listReset && !itemsReset && UnitMaterialsVO) {
      for (int32_t i = 1, n = UnitMaterialsVO->ItemCount(); i <= n; ++i) {
        frame::MaterialItemRef item = UnitMaterialsVO->Item(i);
        item->SetValue(field::kIsQuantity, zero);
        item->SetValue(field::kIsMoney, zero);
      }
    }
    return false;
  }
}

}  // namespace tarnwick::settle

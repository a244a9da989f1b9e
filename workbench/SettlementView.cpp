#include "workbench/SettlementView.h"

#include "frame/modPublic.h"

namespace tarnwick::workbench {

ReceiptHeader HeaderOf(const host::ReceiptRow& row) {
  ReceiptHeader h;
  h.id = row.id;
  h.ccode = frame::NullToStr(row.ccode);
  h.ddate = frame::NullToStr(row.ddate).substr(0, 10);
  h.cvencode = frame::NullToStr(row.cvencode);
  h.cinvcode = frame::NullToStr(row.cinvcode);
  h.iomodid = frame::NullToLng(row.iomodid);
  h.iquantity = frame::NullToDbl(row.iquantity);
  h.iMaterialFee = frame::NullToDbl(row.iMaterialFee);
  for (const automation::Variant& v : row.cfree) {
    const std::string s = frame::NullToStr(v);
    if (s.empty()) continue;
    if (!h.freeItems.empty()) h.freeItems += "/";
    h.freeItems += s;
  }
  return h;
}

}  // namespace tarnwick::workbench

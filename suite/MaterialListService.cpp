#include "suite/MaterialListService.h"

#include <vector>

#include "frame/contracts/FieldNames.h"
#include "platform/automation/Error.h"

namespace tarnwick::suite {

namespace field = frame::field;

namespace {

using automation::Variant;
using Storage = data::ResultReader::Storage;

Variant TextOrNull(const data::ResultReader& r, int column) {
  return r.IsNull(column) ? Variant::Null() : Variant(std::string(r.GetText(column)));
}

Variant DoubleOrNull(const data::ResultReader& r, int column) {
  return r.IsNull(column) ? Variant::Null() : Variant(r.GetDouble(column));
}

// The flag is stored as an integer; any value other than 0 counts as set, as a number converts to Boolean.
Variant FlagOrNull(const data::ResultReader& r, int column) {
  if (r.IsNull(column)) return Variant::Null();
  // A value not stored as an integer is compared as a double, so 0.5 counts as set instead of
  // being cut to 0.
  if (r.StorageOf(column) == Storage::Integer) return Variant(r.GetInt64(column) != 0);
  return Variant(r.GetDouble(column) != 0.0);
}

struct MaterialRow {
  int32_t momaterialsid = 0;
  Variant cinvcode;
  field::FreeItems<Variant> cfree;
  Variant iquantity;
  Variant bFVQty;
};

}  // namespace

bool MaterialListService::Init(std::string_view docCode, const frame::SystemInfoRef& info,
                               const data::ConnectionRef& conn, const frame::LoginContextRef& login) {
  docCode_ = std::string(docCode);
  info_ = info;
  conn_ = conn;
  login_ = login;
  return true;
}

bool MaterialListService::LoadMaterials(const frame::VoucherVORef& vo, const data::ConnectionRef& conn,
                                        int32_t lineId, int32_t /*a*/, int32_t /*b*/) {
  if (!vo) automation::Raise(automation::errc::kObjectNotSet, "MaterialListService.LoadMaterials");
  if (lineId == 0) {
    vo->Clear();
    return true;
  }
  if (lineId < 0) return false;
  const data::ConnectionRef& db = conn ? conn : conn_;
  if (!db) automation::Raise(automation::errc::kObjectNotSet, "MaterialListService.LoadMaterials");

  auto head = db->QueryNative("SELECT iquantity FROM om_order_lines WHERE iomodid = ?", {Variant(lineId)});
  if (!head->Next()) return false;
  const Variant headQuantity = DoubleOrNull(*head, 0);
  head.reset();

  // Everything is read before vo is touched, so a failing read leaves the caller's object as it was.
  std::vector<MaterialRow> rows;
  auto r = db->QueryNative(
      "SELECT momaterialsid, cinvcode, cfree1, cfree2, cfree3, cfree4, cfree5, cfree6, cfree7, cfree8, "
      "cfree9, "
      "cfree10, iquantity, bFVQty FROM om_order_materials WHERE iomodid = ? ORDER BY momaterialsid",
      {Variant(lineId)});
  while (r->Next()) {
    MaterialRow row;
    row.momaterialsid = static_cast<int32_t>(r->GetInt64(0));
    row.cinvcode = TextOrNull(*r, 1);
    for (size_t i = 0; i < field::kFreeItemCount; ++i) row.cfree[i] = TextOrNull(*r, static_cast<int>(2 + i));
    row.iquantity = DoubleOrNull(*r, 12);
    row.bFVQty = FlagOrNull(*r, 13);
    rows.push_back(std::move(row));
  }
  r.reset();

  vo->Clear();
  vo->SetHeadValue(field::kIQuantity, headQuantity);
  for (const MaterialRow& row : rows) {
    frame::MaterialItemRef item = vo->AddItem();
    item->SetValue(field::kMoMaterialsId, Variant(row.momaterialsid));
    item->SetValue(field::kCInvCode, row.cinvcode);
    for (size_t i = 0; i < field::kFreeItemCount; ++i) item->SetValue(field::kFreeItemNames[i], row.cfree[i]);
    item->SetValue(field::kIQuantity, row.iquantity);
    item->SetValue(field::kBFVQty, row.bFVQty);
  }
  return true;
}

}  // namespace tarnwick::suite

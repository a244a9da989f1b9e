#include "suite/BomService.h"

#include <vector>

#include "frame/contracts/FieldNames.h"
#include "platform/automation/Error.h"

namespace tarnwick::suite {

namespace field = frame::field;

namespace {

using automation::Variant;
using automation::VarType;

// The start date as the ISO text the table holds, or "" when the header has none. A date value is
// written as its day alone, since the validity dates carry no time.
std::string StartDateText(const Variant& value) {
  switch (value.type()) {
    case VarType::Empty:
    case VarType::Null:
      return "";
    case VarType::Date:
      return automation::DateSerialToText(value.AsDateSerial()).substr(0, 10);
    default: {
      const std::string text = value.ToString();
      // Cutting to ten characters matters because days are compared as text: "2024-03-31 08:00"
      // would sort after an end date of "2024-03-31" and lose that line on its last valid day.
      if (text.empty()) return "";
      // Validates the text; raises Type mismatch for anything but an ISO date (with or without a time).
      return automation::DateSerialToText(Variant::DateFromText(text).AsDateSerial()).substr(0, 10);
    }
  }
}

struct ComponentRow {
  Variant cinvcode;
  field::FreeItems<Variant> cfree;
  double quantity = 0;
};

}  // namespace

bool BomExpander::Expand(const frame::VoucherVORef& vo, const data::ConnectionRef& conn, int32_t /*flags*/,
                         double quantity) {
  if (!vo || !conn) automation::Raise(automation::errc::kObjectNotSet, "BomExpander.Expand");
  const Variant parent = vo->HeadValue(field::kCInvCode);
  if (parent.IsNull() || parent.IsEmpty()) return false;
  const std::string day = StartDateText(vo->HeadValue(field::kDStartDate));
  if (day.empty()) return false;

  std::vector<ComponentRow> rows;
  auto r = conn->QueryNative(
      "SELECT cinvcode, cfree1, cfree2, cfree3, cfree4, cfree5, cfree6, cfree7, cfree8, cfree9, cfree10, "
      "coalesce(qty_per, 0), coalesce(scrap_rate, 0) FROM bom_lines WHERE parent_cinvcode = ? "
      "AND (dvalid_from IS NULL OR dvalid_from <= ?) AND (dvalid_to IS NULL OR ? <= dvalid_to) "
      "ORDER BY bomlineid",
      {Variant(parent.ToString()), Variant(day), Variant(day)});
  while (r->Next()) {
    ComponentRow row;
    row.cinvcode = r->IsNull(0) ? Variant::Null() : Variant(std::string(r->GetText(0)));
    for (size_t i = 0; i < field::kFreeItemCount; ++i) {
      const int column = static_cast<int>(1 + i);
      row.cfree[i] = r->IsNull(column) ? Variant::Null() : Variant(std::string(r->GetText(column)));
    }
    row.quantity = r->GetDouble(11) * quantity * (1.0 + r->GetDouble(12));
    rows.push_back(std::move(row));
  }
  r.reset();
  if (rows.empty()) return false;

  for (const ComponentRow& row : rows) {
    frame::MaterialItemRef item = vo->AddItem();
    item->SetValue(field::kCInvCode, row.cinvcode);
    for (size_t i = 0; i < field::kFreeItemCount; ++i) item->SetValue(field::kFreeItemNames[i], row.cfree[i]);
    item->SetValue(field::kIQuantity, Variant(row.quantity));
  }
  return true;
}

frame::BomExpanderRef BomServiceFactory::Create(std::string_view /*name*/,
                                                const frame::SystemInfoRef& /*info*/,
                                                const frame::LoginContextRef& /*login*/,
                                                std::string_view mode) {
  if (!automation::NameEquals(mode, "BYBOM")) {
    automation::Raise(automation::errc::kInvalidArgument, "BomServiceFactory.Create",
                      "Invalid procedure call or argument: unknown BOM mode '" + std::string(mode) + "'");
  }
  return std::make_shared<BomExpander>();
}

}  // namespace tarnwick::suite

#include "workbench/JsonViews.h"

namespace tarnwick::workbench {

using nlohmann::json;

std::string StatusName(ReceiptStatus status) {
  switch (status) {
    case ReceiptStatus::kSettled:
      return "settled";
    case ReceiptStatus::kRefused:
      return "refused";
    case ReceiptStatus::kNotSettled:
      break;
  }
  return "open";
}

std::string MaterialsName(int32_t mode) {
  return mode == 2 ? "bom" : mode == 3 ? "manual" : "order";
}

std::string AttachName(int32_t mode) {
  return mode == 2 ? "inventory" : "order";
}

json ToJson(const ReceiptHeader& h) {
  return {{"id", h.id},
          {"ccode", h.ccode},
          {"ddate", h.ddate},
          {"cvencode", h.cvencode},
          {"cinvcode", h.cinvcode},
          {"free", h.freeItems},
          {"iomodid", h.iomodid},
          {"iquantity", h.iquantity},
          {"iMaterialFee", h.iMaterialFee}};
}

json ToJson(const ItemView& item) {
  return {{"index", item.index},         {"cinvcode", item.cinvcode},     {"free", item.freeItems},
          {"iquantity", item.iquantity}, {"isquantity", item.isquantity}, {"ismoney", item.ismoney}};
}

json ToJson(const RowView& row) {
  return {{"AutoID", row.autoId},
          {"ddate", row.ddate},
          {"cinvcode", row.cinvcode},
          {"free", row.freeItems},
          {"iquantity", row.iquantity},
          {"open", row.open},
          {"ineedmsquantity", row.ineedmsquantity},
          {"iunitcost", row.iunitcost},
          {"bselected", row.bselected},
          {"imsquantity", row.imsquantity},
          {"imsprice", row.imsprice},
          {"itemindex", row.itemindex}};
}

json ToJson(const EntryView& entry) {
  json j = {{"kind", entry.kind},
            {"text", entry.text},
            {"item", entry.item},
            {"within_tolerance", entry.withinTolerance}};
  if (!entry.key.empty()) j["key"] = entry.key;
  return j;
}

json ToJson(const std::vector<EntryView>& entries) {
  json list = json::array();
  for (const EntryView& e : entries) list.push_back(ToJson(e));
  return list;
}

json ToJson(const CatalogEntry& entry) {
  json j = ToJson(entry.header);
  j["status"] = StatusName(entry.status);
  return j;
}

json ToJson(const WorkingSettlement::Change& change) {
  return {{"ok", change.ok},
          {"row", ToJson(change.row)},
          {"item", change.item ? ToJson(*change.item) : json(nullptr)},
          {"fee", change.fee},
          {"entries", ToJson(change.entries)}};
}

json ListJson(WorkingSettlement& settlement, bool ok, const std::vector<EntryView>& entries) {
  json materials = json::array();
  for (const ItemView& item : settlement.Items()) materials.push_back(ToJson(item));
  json rows = json::array();
  for (const RowView& row : settlement.Rows()) rows.push_back(ToJson(row));
  return {{"ok", ok},
          {"materials", std::move(materials)},
          {"rows", std::move(rows)},
          {"fee", settlement.Fee()},
          {"entries", ToJson(entries)}};
}

json SessionJson(const std::string& sessionId, WorkingSettlement& settlement) {
  json j = ListJson(settlement, settlement.ListOpen(), settlement.OpenEntries());
  const SessionSettings& s = settlement.Settings();
  j["session"] = sessionId;
  j["receipt"] = ToJson(settlement.Receipt());
  j["mode"] = s.reverse ? "reverse" : "settle";
  j["settled"] = settlement.HeldSettlement();
  j["options"] = {{"materials", MaterialsName(s.materialsMode)},
                  {"attach", AttachName(s.attachMode)},
                  {"period", settlement.Period()},
                  {"decimals", s.quantityDecimals},
                  {"tolerance", s.tolerance}};
  return j;
}

}  // namespace tarnwick::workbench

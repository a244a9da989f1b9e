#include "cli/Commands.h"
#include "cli/JsonLine.h"
#include "cli/Report.h"
#include "cli/SettleOptions.h"
#include "cli/TextTable.h"
#include "cli/TextWidth.h"
#include "frame/modPublic.h"
#include "host/Database.h"
#include "host/UsageError.h"

namespace tarnwick::cli {
namespace {

Json Text(const automation::Variant& v) {
  return v.IsNull() || v.IsEmpty() ? Json(nullptr) : Json(v.ToString());
}

// The view as one JSON object (docs/json-output.md).
void WriteJson(std::ostream& out, const host::ReceiptRow& receipt, const host::ReceiptView& view, int32_t period) {
  Json free = Json::array();
  for (const automation::Variant& f : receipt.cfree) free.push_back(Text(f));
  Json materials = Json::array();
  for (const host::MaterialResult& m : view.materials) {
    Json mfree = Json::array();
    for (const automation::Variant& f : m.cfree) mfree.push_back(Text(f));
    materials.push_back({{"index", m.index},
                         {"cinvcode", Text(m.cinvcode)},
                         {"cfree", std::move(mfree)},
                         {"iquantity", JsonNumber(m.iquantity)}});
  }
  Json rows = Json::array();
  for (const host::OpenIssueRow& r : view.openRows) {
    rows.push_back({{"AutoID", r.autoId},
                    {"ddate", r.ddate},
                    {"cbustype", r.cbustype},
                    {"cinvcode", r.cinvcode},
                    {"free_items", r.freeItems},
                    {"iquantity", JsonNumber(r.iquantity)},
                    {"isquantity", JsonNumber(r.isquantity)},
                    {"ineedmsquantity", JsonNumber(r.ineedmsquantity)},
                    {"iunitcost", JsonNumber(r.iunitcost)}});
  }
  Json entries = Json::array();
  for (const host::EntryResult& e : view.entries) entries.push_back(EntryJson(e));
  Json j;
  j["version"] = kJsonVersion;
  j["receipt"] = receipt.id;
  j["ccode"] = Text(receipt.ccode);
  j["ddate"] = Text(receipt.ddate);
  j["cvencode"] = Text(receipt.cvencode);
  j["cinvcode"] = Text(receipt.cinvcode);
  j["cfree"] = std::move(free);
  j["iquantity"] = JsonNumber(frame::NullToDbl(receipt.iquantity));
  j["iomodid"] = frame::NullToLng(receipt.iomodid) > 0 ? Json(frame::NullToLng(receipt.iomodid)) : Json(nullptr);
  j["iMaterialFee"] = JsonNumber(frame::NullToDbl(receipt.iMaterialFee));
  j["period"] = period;
  j["standard_ok"] = view.standardOk;
  j["list_ok"] = view.listOk;
  j["materials"] = std::move(materials);
  j["open_rows"] = std::move(rows);
  j["entries"] = std::move(entries);
  out << JsonLine(j) << '\n';
}

}  // namespace

int RunShow(const ShowOptions& o, std::ostream& out, std::ostream& /*err*/) {
  const host::SettleSettings settings = SettleSettingsFrom(o.road);

  data::ConnectionRef conn = host::OpenDatabase(o.road.db, true);
  const host::ReceiptRow receipt = host::ReadReceipt(*conn, o.receipt);
  CheckIssueWhere(*conn, o.road.issueWhere);
  host::SettleSession session(conn, settings);
  const host::ReceiptView view = session.Show(receipt, o.road.issueWhere);
  if (o.road.format == "json") {
    WriteJson(out, receipt, view, session.CurrentPeriod());
    return 0;
  }
  const host::Lang lang = settings.lang;
  const frame::NumberFormat& q = session.QuantityFormat();
  const frame::NumberFormat amount = frame::NumberFormat::WithDecimals(2);

  const std::string free = host::FreeItemsText(receipt.cfree);
  out << host::HostText(lang, host::Text::kReceipt) << ' ' << receipt.id << "  "
      << TerminalSafe(frame::NullToStr(receipt.ccode)) << "  " << TerminalSafe(frame::NullToStr(receipt.ddate))
      << "  " << host::HostText(lang, host::Text::kVendor) << ' ' << TerminalSafe(frame::NullToStr(receipt.cvencode))
      << "  " << host::HostText(lang, host::Text::kProduct) << ' '
      << TerminalSafe(frame::NullToStr(receipt.cinvcode)) << (free.empty() ? "" : " (" + TerminalSafe(free) + ")") << "  " << host::HostText(lang, host::Text::kQuantity) << ' '
      << q.Format(frame::NullToDbl(receipt.iquantity)) << "  " << host::HostText(lang, host::Text::kOrderLine)
      << ' '
      << (frame::NullToLng(receipt.iomodid) > 0 ? std::to_string(frame::NullToLng(receipt.iomodid)) : "-")
      << "  " << host::HostText(lang, host::Text::kMaterialFee) << ' '
      << amount.Format(frame::NullToDbl(receipt.iMaterialFee)) << '\n';

  out << '\n' << host::HostText(lang, host::Text::kStandardMaterials) << ":\n";
  if (view.materials.empty()) {
    out << "  " << host::HostText(lang, host::Text::kNoMaterials) << '\n';
  } else {
    TextTable t({{"#", true},
                 {host::HostText(lang, host::Text::kMaterial), false},
                 {host::HostText(lang, host::Text::kFreeItems), false},
                 {host::HostText(lang, host::Text::kStandard), true}});
    for (const host::MaterialResult& m : view.materials) {
      t.Add({std::to_string(m.index), frame::NullToStr(m.cinvcode), host::FreeItemsText(m.cfree),
             q.Format(m.iquantity)});
    }
    t.Write(out, "  ");
  }

  out << '\n'
      << host::HostText(lang, host::Text::kOpenIssues) << " ("
      << host::HostText(lang, host::Text::kPeriodOf, {std::to_string(session.CurrentPeriod())}) << "):\n";
  if (view.openRows.empty()) {
    out << "  " << host::HostText(lang, host::Text::kNoRows) << '\n';
  } else {
    TextTable t({{host::HostText(lang, host::Text::kIssueRow), true},
                 {host::HostText(lang, host::Text::kDate), false},
                 {host::HostText(lang, host::Text::kBusinessType), false},
                 {host::HostText(lang, host::Text::kMaterial), false},
                 {host::HostText(lang, host::Text::kFreeItems), false},
                 {host::HostText(lang, host::Text::kIssued), true},
                 {host::HostText(lang, host::Text::kSettled), true},
                 {host::HostText(lang, host::Text::kOpen), true},
                 {host::HostText(lang, host::Text::kUnitCost), true}});
    for (const host::OpenIssueRow& r : view.openRows) {
      t.Add({std::to_string(r.autoId), r.ddate, r.cbustype, r.cinvcode, r.freeItems, q.Format(r.iquantity),
             q.Format(r.isquantity), q.Format(r.ineedmsquantity), amount.Format(r.iunitcost)});
    }
    t.Write(out, "  ");
  }
  if (!view.entries.empty()) {
    out << '\n' << host::HostText(lang, host::Text::kEntries) << ":\n";
    for (const host::EntryResult& e : view.entries)
      out << "  - [" << KindLabel(lang, e.kind) << "] " << TerminalSafe(e.text) << '\n';
  }
  return 0;
}

}  // namespace tarnwick::cli

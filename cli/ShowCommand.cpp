/*
 * Shows one receipt with its standard materials, open issue rows, journal, held rows and entries.
 * RunShow reads the receipt and lets a SettleSession build the view inside a read transaction,
 * rolls that back, and from then on prints from the values in memory. The same view goes either to
 * WriteJson, as one JSON object, or to the text tables in RunShow itself. The session has to live
 * until the printing is done, because both forms ask it for the current period and the text form
 * also uses its quantity format.
 */
#include "cli/Commands.h"
#include "cli/JsonLine.h"
#include "cli/Report.h"
#include "cli/SettleOptions.h"
#include "cli/TextTable.h"
#include "cli/TextWidth.h"
#include "frame/modPublic.h"
#include "host/ConsumptionTolerance.h"
#include "host/Database.h"
#include "host/UsageError.h"

namespace tarnwick::cli {
namespace {

// A missing value becomes JSON null; anything else is written as a string, even when the variant
// holds a number.
Json Text(const automation::Variant& v) {
  return v.IsNull() || v.IsEmpty() ? Json(nullptr) : Json(v.ToString());
}

// The view as one JSON object (docs/json-output.md).
void WriteJson(std::ostream& out, const host::ReceiptRow& receipt, const host::ReceiptView& view,
               int32_t period) {
  Json free = Json::array();
  // Nulls are kept as elements, so a free item's place in the array stays its place in the
  // receipt.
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
  // NullToDbl comes first, so a null quantity is written as a number, where the Text fields above
  // would give null.
  j["iquantity"] = JsonNumber(frame::NullToDbl(receipt.iquantity));
  // Only an id above 0 counts as an order line; zero or a negative id becomes null here and "-" in
  // the text form.
  j["iomodid"] =
      frame::NullToLng(receipt.iomodid) > 0 ? Json(frame::NullToLng(receipt.iomodid)) : Json(nullptr);
  j["iMaterialFee"] = JsonNumber(frame::NullToDbl(receipt.iMaterialFee));
  j["period"] = period;
  j["standard_ok"] = view.standardOk;
  j["list_ok"] = view.listOk;
  j["materials"] = std::move(materials);
  j["open_rows"] = std::move(rows);
  j["entries"] = std::move(entries);
  Json journal = Json::array();
  // These options are the ones recorded with the journal entry and may differ from the ones this
  // command was started with.
  for (const host::SettlementHeader& h : view.journal) {
    journal.push_back({{"mode", h.reverse ? "reverse" : "settle"},
                       {"operator", h.operatorName},
                       {"created_at", h.createdAt},
                       {"material_fee", JsonNumber(h.materialFee)},
                       {"row_count", h.rowCount},
                       {"materials_mode", h.options.materialsMode},
                       {"attach_mode", h.options.attachMode},
                       {"period", h.options.period},
                       {"quantity_decimals", h.options.quantityDecimals},
                       {"tolerance", JsonNumber(h.tolerance)}});
  }
  j["journal"] = std::move(journal);
  Json held = Json::array();
  for (const auto& [autoId, row] : view.held) {
    held.push_back({{"AutoID", autoId},
                    {"cinvcode", row.cinvcode},
                    {"quantity", JsonNumber(row.quantity)},
                    {"amount", JsonNumber(row.amount)}});
  }
  j["held"] = std::move(held);
  // The whole object is built before this one write, so a failure while building it leaves no
  // partial JSON on out.
  out << JsonLine(j) << '\n';
}

// Turns a recorded mode back into the word for --materials, the reverse of the mapping in
// SettleSettingsFrom; a number outside 1 to 3 gives "?" rather than an error.
const char* MaterialsName(int32_t mode) {
  return mode == 1 ? "order" : mode == 2 ? "bom" : mode == 3 ? "manual" : "?";
}

// The counterpart for --attach, which knows only modes 1 and 2.
const char* AttachName(int32_t mode) {
  return mode == 1 ? "order" : mode == 2 ? "inventory" : "?";
}

}  // namespace

int RunShow(const ShowOptions& o, std::ostream& out, std::ostream& /*err*/) {
  // Read before the database is opened, so a bad --lang is reported first.
  const host::SettleSettings settings = SettleSettingsFrom(o.road);

  data::ConnectionRef conn = OpenSettleDatabase(o.road);
  // One snapshot for everything shown; it takes no write lock and waits for no writer.
  conn->BeginTransaction(data::TransactionMode::kRead);
  // The transaction must be open before this read, or another session's commit could fall between
  // the receipt and the rows shown with it.
  const host::ReceiptRow receipt = host::ReadReceipt(*conn, o.receipt);
  CheckIssueWhere(*conn, o.road.issueWhere);
  host::SettleSession session(conn, settings);
  host::ReceiptView view = session.Show(receipt, o.road.issueWhere);
  // There is nothing to save, so the transaction is rolled back. That happens before printing, so
  // a slow reader of the output does not keep the snapshot open.
  conn->RollbackTrans();
  // Done before the two formats part, so JSON and text get the same entries.
  host::IdentifyEntries(view.entries, view.materials, session.QuantityFormat(),
                        host::LangName(settings.lang));
  // Any format other than json falls through to the text form.
  if (o.road.format == "json") {
    WriteJson(out, receipt, view, session.CurrentPeriod());
    return 0;
  }
  const host::Lang lang = settings.lang;
  const frame::NumberFormat& q = session.QuantityFormat();
  // Amounts and unit costs use two decimals here, while quantities follow the session's format;
  // the JSON form passes both through JsonNumber instead.
  const frame::NumberFormat amount = frame::NumberFormat::WithDecimals(2);

  const std::string free = host::FreeItemsText(receipt.cfree);
  out << host::HostText(lang, host::Text::kReceipt) << ' ' << receipt.id << "  "
      << TerminalSafe(frame::NullToStr(receipt.ccode)) << "  "
      << TerminalSafe(frame::NullToStr(receipt.ddate)) << "  " << host::HostText(lang, host::Text::kVendor)
      << ' ' << TerminalSafe(frame::NullToStr(receipt.cvencode)) << "  "
      << host::HostText(lang, host::Text::kProduct) << ' ' << TerminalSafe(frame::NullToStr(receipt.cinvcode))
      << (free.empty() ? "" : " (" + TerminalSafe(free) + ")") << "  "
      << host::HostText(lang, host::Text::kQuantity) << ' ' << q.Format(frame::NullToDbl(receipt.iquantity))
      << "  " << host::HostText(lang, host::Text::kOrderLine) << ' '
      << (frame::NullToLng(receipt.iomodid) > 0 ? std::to_string(frame::NullToLng(receipt.iomodid)) : "-")
      << "  " << host::HostText(lang, host::Text::kMaterialFee) << ' '
      << amount.Format(frame::NullToDbl(receipt.iMaterialFee)) << '\n';

  out << '\n' << host::HostText(lang, host::Text::kStandardMaterials) << ":\n";
  if (view.materials.empty()) {
    out << "  " << host::HostText(lang, host::Text::kNoMaterials) << '\n';
  } else {
    // The flag is true for the number columns; each row added must give its cells in this column
    // order.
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
  out << '\n' << host::HostText(lang, host::Text::kJournal) << ":\n";
  if (view.journal.empty()) out << "  " << host::HostText(lang, host::Text::kNoJournal) << '\n';
  for (const host::SettlementHeader& h : view.journal) {
    // Spells the recorded options as command-line flags: modes 2 and 1, period 5 and 3 decimals
    // give "--materials bom --attach order --period 5 --quantity-decimals 3".
    const std::string options = "--materials " + std::string(MaterialsName(h.options.materialsMode)) +
                                " --attach " + std::string(AttachName(h.options.attachMode)) + " --period " +
                                std::to_string(h.options.period) + " --quantity-decimals " +
                                std::to_string(h.options.quantityDecimals);
    out << "  "
        << host::HostText(
               lang, host::Text::kJournalHeader,
               {h.createdAt, host::HostText(lang, h.reverse ? host::Text::kReverse : host::Text::kSettle),
                h.operatorName, amount.Format(h.materialFee), std::to_string(h.rowCount), options})
        << '\n';
  }
  // Left out when empty, unlike the sections above, which print a line saying there is nothing;
  // the JSON form writes an empty array instead.
  if (!view.held.empty()) {
    out << '\n' << host::HostText(lang, host::Text::kHolds) << ":\n";
    TextTable t({{"AutoID", true},
                 {host::HostText(lang, host::Text::kMaterial), false},
                 {host::HostText(lang, host::Text::kQuantity), true},
                 {host::HostText(lang, host::Text::kAmount), true}});
    for (const auto& [autoId, held] : view.held) {
      t.Add({std::to_string(autoId), held.cinvcode, q.Format(held.quantity), amount.Format(held.amount)});
    }
    t.Write(out, "  ");
  }
  if (!view.entries.empty()) {
    out << '\n' << host::HostText(lang, host::Text::kEntries) << ":\n";
    for (const host::EntryResult& e : view.entries)
      out << "  - [" << KindLabel(lang, e.kind) << "] " << TerminalSafe(e.text) << '\n';
  }
  // Entries in the view do not change the exit code: a receipt that was read and shown gives 0.
  return 0;
}

}  // namespace tarnwick::cli

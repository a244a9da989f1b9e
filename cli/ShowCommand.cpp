#include <limits>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/Report.h"
#include "cli/SettleOptions.h"
#include "cli/TextTable.h"
#include "frame/modPublic.h"
#include "host/Database.h"
#include "host/UsageError.h"

namespace tarnwick::cli {
namespace {

constexpr OptionSpec kOptions[] = {{"receipt", true},  {"issue-where", true}, {"materials", true},
                                   {"attach", true},   {"period", true},      {"quantity-decimals", true},
                                   {"max-rows", true}, {"lang", true}};

const char* MaterialsName(int32_t mode) {
  return mode == 1 ? "order" : mode == 2 ? "bom" : mode == 3 ? "manual" : "?";
}

const char* AttachName(int32_t mode) {
  return mode == 1 ? "order" : mode == 2 ? "inventory" : "?";
}

}  // namespace

int RunShow(const Args& words, std::ostream& out, std::ostream& /*err*/) {
  const ParsedArgs args = ParseArgs("show", words, kOptions);
  RequirePositional(args, "show", 1, 1, "show DB --receipt ID [options]");
  if (!args.Has("receipt")) throw host::UsageError("show needs --receipt ID");
  const auto id = static_cast<int32_t>(
      ParseWholeNumber("--receipt", args.Value("receipt"), 1, std::numeric_limits<int32_t>::max()));
  const host::SettleSettings settings = SettleSettingsFrom(args);

  data::ConnectionRef conn = host::OpenDatabase(args.positional[0], true);
  // One snapshot for everything shown; it takes no write lock and waits for no writer.
  conn->BeginTransaction(data::TransactionMode::kRead);
  const host::ReceiptRow receipt = host::ReadReceipt(*conn, id);
  CheckIssueWhere(*conn, args.Value("issue-where"));
  host::SettleSession session(conn, settings);
  const host::ReceiptView view = session.Show(receipt, args.Value("issue-where"));
  conn->RollbackTrans();
  const host::Lang lang = settings.lang;
  const frame::NumberFormat& q = session.QuantityFormat();
  const frame::NumberFormat amount = frame::NumberFormat::WithDecimals(2);

  const std::string free = host::FreeItemsText(receipt.cfree);
  out << host::HostText(lang, host::Text::kReceipt) << ' ' << receipt.id << "  "
      << frame::NullToStr(receipt.ccode) << "  " << frame::NullToStr(receipt.ddate) << "  "
      << host::HostText(lang, host::Text::kVendor) << ' ' << frame::NullToStr(receipt.cvencode) << "  "
      << host::HostText(lang, host::Text::kProduct) << ' ' << frame::NullToStr(receipt.cinvcode)
      << (free.empty() ? "" : " (" + free + ")") << "  " << host::HostText(lang, host::Text::kQuantity) << ' '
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
      << host::HostText(lang, host::Text::kOpenIssues) << " (period " << session.CurrentPeriod() << "):\n";
  if (view.openRows.empty()) {
    out << "  " << host::HostText(lang, host::Text::kNoRows) << '\n';
  } else {
    TextTable t({{"AutoID", true},
                 {host::HostText(lang, host::Text::kDate), false},
                 {"cbustype", false},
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
    for (const host::EntryResult& e : view.entries) out << "  - [" << e.kind << "] " << e.text << '\n';
  }
  return 0;
}

}  // namespace tarnwick::cli

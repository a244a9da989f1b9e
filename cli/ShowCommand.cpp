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

}  // namespace

int RunShow(const Args& words, std::ostream& out, std::ostream& /*err*/) {
  const ParsedArgs args = ParseArgs("show", words, kOptions);
  RequirePositional(args, "show", 1, 1, "show DB --receipt ID [options]");
  if (!args.Has("receipt")) throw host::UsageError("show needs --receipt ID");
  const auto id = static_cast<int32_t>(
      ParseWholeNumber("--receipt", args.Value("receipt"), 1, std::numeric_limits<int32_t>::max()));
  const host::SettleSettings settings = SettleSettingsFrom(args);

  data::ConnectionRef conn = host::OpenDatabase(args.positional[0], true);
  const host::ReceiptRow receipt = host::ReadReceipt(*conn, id);
  CheckIssueWhere(*conn, args.Value("issue-where"));
  host::SettleSession session(conn, settings);
  const host::ReceiptView view = session.Show(receipt, args.Value("issue-where"));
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
  if (!view.entries.empty()) {
    out << '\n' << host::HostText(lang, host::Text::kEntries) << ":\n";
    for (const host::EntryResult& e : view.entries) out << "  - [" << e.kind << "] " << e.text << '\n';
  }
  return 0;
}

}  // namespace tarnwick::cli

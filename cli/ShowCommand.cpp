#include <limits>

#include "cli/Commands.h"
#include "cli/Database.h"
#include "cli/Options.h"
#include "cli/Report.h"
#include "cli/SettleOptions.h"
#include "cli/TextTable.h"
#include "cli/UsageError.h"
#include "frame/modPublic.h"

namespace tarnwick::cli {
namespace {

constexpr OptionSpec kOptions[] = {{"receipt", true},  {"issue-where", true}, {"materials", true},
                                   {"attach", true},   {"period", true},      {"quantity-decimals", true},
                                   {"max-rows", true}, {"lang", true}};

}  // namespace

int RunShow(const Args& words, std::ostream& out, std::ostream& /*err*/) {
  const ParsedArgs args = ParseArgs("show", words, kOptions);
  RequirePositional(args, "show", 1, 1, "show DB --receipt ID [options]");
  if (!args.Has("receipt")) throw UsageError("show needs --receipt ID");
  const auto id = static_cast<int32_t>(
      ParseWholeNumber("--receipt", args.Value("receipt"), 1, std::numeric_limits<int32_t>::max()));
  const SettleSettings settings = SettleSettingsFrom(args);

  data::ConnectionRef conn = OpenDatabase(args.positional[0], true);
  const ReceiptRow receipt = ReadReceipt(*conn, id);
  CheckIssueWhere(*conn, args.Value("issue-where"));
  SettleSession session(conn, settings);
  const ReceiptView view = session.Show(receipt, args.Value("issue-where"));
  const Lang lang = settings.lang;
  const frame::NumberFormat& q = session.QuantityFormat();
  const frame::NumberFormat amount = frame::NumberFormat::WithDecimals(2);

  const std::string free = FreeItemsText(receipt.cfree);
  out << HostText(lang, Text::kReceipt) << ' ' << receipt.id << "  " << frame::NullToStr(receipt.ccode)
      << "  " << frame::NullToStr(receipt.ddate) << "  " << HostText(lang, Text::kVendor) << ' '
      << frame::NullToStr(receipt.cvencode) << "  " << HostText(lang, Text::kProduct) << ' '
      << frame::NullToStr(receipt.cinvcode) << (free.empty() ? "" : " (" + free + ")") << "  "
      << HostText(lang, Text::kQuantity) << ' ' << q.Format(frame::NullToDbl(receipt.iquantity)) << "  "
      << HostText(lang, Text::kOrderLine) << ' '
      << (frame::NullToLng(receipt.iomodid) > 0 ? std::to_string(frame::NullToLng(receipt.iomodid)) : "-")
      << "  " << HostText(lang, Text::kMaterialFee) << ' '
      << amount.Format(frame::NullToDbl(receipt.iMaterialFee)) << '\n';

  out << '\n' << HostText(lang, Text::kStandardMaterials) << ":\n";
  if (view.materials.empty()) {
    out << "  " << HostText(lang, Text::kNoMaterials) << '\n';
  } else {
    TextTable t({{"#", true},
                 {HostText(lang, Text::kMaterial), false},
                 {HostText(lang, Text::kFreeItems), false},
                 {HostText(lang, Text::kStandard), true}});
    for (const MaterialResult& m : view.materials) {
      t.Add({std::to_string(m.index), frame::NullToStr(m.cinvcode), FreeItemsText(m.cfree),
             q.Format(m.iquantity)});
    }
    t.Write(out, "  ");
  }

  out << '\n' << HostText(lang, Text::kOpenIssues) << " (period " << session.CurrentPeriod() << "):\n";
  if (view.openRows.empty()) {
    out << "  " << HostText(lang, Text::kNoRows) << '\n';
  } else {
    TextTable t({{"AutoID", true},
                 {HostText(lang, Text::kDate), false},
                 {"cbustype", false},
                 {HostText(lang, Text::kMaterial), false},
                 {HostText(lang, Text::kFreeItems), false},
                 {HostText(lang, Text::kIssued), true},
                 {HostText(lang, Text::kSettled), true},
                 {HostText(lang, Text::kOpen), true},
                 {HostText(lang, Text::kUnitCost), true}});
    for (const OpenIssueRow& r : view.openRows) {
      t.Add({std::to_string(r.autoId), r.ddate, r.cbustype, r.cinvcode, r.freeItems, q.Format(r.iquantity),
             q.Format(r.isquantity), q.Format(r.ineedmsquantity), amount.Format(r.iunitcost)});
    }
    t.Write(out, "  ");
  }
  if (!view.entries.empty()) {
    out << '\n' << HostText(lang, Text::kEntries) << ":\n";
    for (const EntryResult& e : view.entries) out << "  - [" << e.kind << "] " << e.text << '\n';
  }
  return 0;
}

}  // namespace tarnwick::cli

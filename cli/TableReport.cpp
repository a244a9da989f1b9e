#include "cli/Report.h"
#include "cli/TextTable.h"
#include "cli/TextWidth.h"

namespace tarnwick::cli {
namespace {

class TableReport : public ReportWriter {
 public:
  TableReport(std::ostream& out, const ReportOptions& options) : out_(out), o_(options) {}

  void Receipt(const ReceiptResult& r) override {
    const Lang lang = o_.lang;
    ++receipts_;
    if (r.Admissible()) ++admissible_;
    if (r.applied) {
      ++applied_;
      fee_ += r.materialFee;
    }

    std::string status = HostText(lang, r.Admissible() ? Text::kAdmissible : Text::kRefused);
    status += ", " + HostText(lang, r.applied ? Text::kApplied : Text::kNotApplied);
    out_ << HostText(lang, Text::kReceipt) << ' ' << r.id << "  " << TerminalSafe(r.ccode) << "  " << TerminalSafe(r.ddate)
         << "  " << HostText(lang, Text::kVendor) << ' ' << TerminalSafe(r.cvencode) << "  "
         << HostText(lang, Text::kProduct) << ' ' << TerminalSafe(r.cinvcode) << "  " << HostText(lang, Text::kQuantity) << ' '
         << o_.quantity.Format(r.quantity) << "  "
         << HostText(lang, r.reverse ? Text::kReverse : Text::kSettle) << "  "
         << HostText(lang, Text::kMaterialFee) << ' ' << o_.amount.Format(r.materialFee) << "  [" << status
         << "]\n";
    auto ok = [](bool b) { return b ? "ok" : "FAILED"; };
    out_ << "  " << HostText(lang, Text::kCalls) << ": standard " << ok(r.standardOk) << ", list "
         << ok(r.listOk) << ", spread " << ok(r.spreadOk) << ", allow " << ok(r.allowOk) << '\n';

    if (r.materials.empty()) {
      out_ << "  " << HostText(lang, Text::kNoMaterials) << '\n';
    } else {
      TextTable t({{"#", true},
                   {HostText(lang, Text::kMaterial), false},
                   {HostText(lang, Text::kFreeItems), false},
                   {HostText(lang, Text::kStandard), true},
                   {HostText(lang, Text::kSettled), true},
                   {HostText(lang, Text::kAmount), true}});
      for (const MaterialResult& m : r.materials) {
        t.Add({std::to_string(m.index),
               m.cinvcode.IsNull() || m.cinvcode.IsEmpty() ? "" : m.cinvcode.ToString(),
               FreeItemsText(m.cfree), o_.quantity.Format(m.iquantity), o_.quantity.Format(m.isquantity),
               o_.amount.Format(m.ismoney)});
      }
      t.Write(out_, "  ");
    }

    if (o_.showRows) {
      out_ << "  " << HostText(lang, Text::kRowsUsed) << ":";
      if (r.rows.empty()) {
        out_ << ' ' << HostText(lang, Text::kNoRows) << '\n';
      } else {
        out_ << '\n';
        TextTable t({{"AutoID", true},
                     {HostText(lang, Text::kItem), true},
                     {HostText(lang, Text::kMaterial), false},
                     {HostText(lang, Text::kQuantity), true},
                     {HostText(lang, Text::kAmount), true}});
        for (const RowResult& row : r.rows) {
          t.Add({std::to_string(row.autoId), std::to_string(row.itemindex), row.cinvcode,
                 o_.quantity.Format(row.imsquantity), o_.amount.Format(row.imsprice)});
        }
        t.Write(out_, "    ");
      }
    }
    if (!r.entries.empty()) {
      out_ << "  " << HostText(lang, Text::kEntries) << ":\n";
      for (const EntryResult& e : r.entries) out_ << "    - [" << e.kind << "] " << TerminalSafe(e.text) << '\n';
    }
    out_ << '\n';
  }

  void Finish() override {
    out_ << HostText(
                o_.lang, Text::kTotalsLine,
                {std::to_string(receipts_), std::to_string(admissible_),
                 std::to_string(receipts_ - admissible_), std::to_string(applied_), o_.amount.Format(fee_)})
         << '\n';
  }

 private:
  std::ostream& out_;
  ReportOptions o_;
  int receipts_ = 0, admissible_ = 0, applied_ = 0;
  double fee_ = 0;
};

}  // namespace

std::unique_ptr<ReportWriter> MakeTableReport(std::ostream& out, const ReportOptions& options) {
  return std::make_unique<TableReport>(out, options);
}

}  // namespace tarnwick::cli

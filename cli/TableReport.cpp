/*
 * Writes settlement results to a stream as text for a person: a block per receipt, then one line
 * of totals. Receipt prints its block at once and adds to running counters; Finish prints what
 * those counters hold, so it belongs after the last receipt. The materials and issue rows are
 * collected in a TextTable before they are written, because its column widths depend on the
 * content, while the other lines go straight to the stream. Language, number formats and the
 * choice to show rows come from the options.
 */
#include <algorithm>

#include "cli/Report.h"
#include "cli/TextTable.h"
#include "cli/TextWidth.h"

namespace tarnwick::cli {
namespace {

// A percentage as a person writes it: 2.5, 5, 0.125.
std::string ShortPercent(double value) {
  // With the default separators 1234.5 is first written "1,234.500000", then loses its comma and
  // its trailing zeros and ends as "1234.5". Six decimals are the limit: 0.0000004 rounds to "0".
  std::string text = frame::NumberFormat::WithDecimals(6).Format(value);
  text.erase(std::remove(text.begin(), text.end(), ','), text.end());
  // Zeros are dropped only while the text still holds a point, which protects those of a whole
  // number: "10.000000" shrinks to "10.", then to "10", and stops there.
  while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
    const bool point = text.back() == '.';
    text.pop_back();
    if (point) break;
  }
  return text;
}

// The stream is held by reference and must outlive the report; the options are copied. Nothing
// resets the counters, so one object serves one run of receipts.
class TableReport : public ReportWriter {
 public:
  TableReport(std::ostream& out, const ReportOptions& options) : out_(out), o_(options) {}

  void Receipt(const host::ReceiptResult& r) override {
    const host::Lang lang = o_.lang;
    ++receipts_;
    if (r.Admissible()) ++admissible_;
    // Only applied receipts enter the fee total, although the block below prints the fee of every
    // receipt.
    if (r.applied) {
      ++applied_;
      fee_ += r.materialFee;
    }

    std::string status =
        host::HostText(lang, r.Admissible() ? host::Text::kAdmissible : host::Text::kRefused);
    status += ", " + host::HostText(lang, r.applied ? host::Text::kApplied : host::Text::kNotApplied);
    // These codes go directly to the stream, so each passes TerminalSafe here; cells handed to a
    // TextTable get the same treatment there.
    out_ << host::HostText(lang, host::Text::kReceipt) << ' ' << r.id << "  " << TerminalSafe(r.ccode) << "  "
         << TerminalSafe(r.ddate) << "  " << host::HostText(lang, host::Text::kVendor) << ' '
         << TerminalSafe(r.cvencode) << "  " << host::HostText(lang, host::Text::kProduct) << ' '
         << TerminalSafe(r.cinvcode) << "  " << host::HostText(lang, host::Text::kQuantity) << ' '
         << o_.quantity.Format(r.quantity) << "  "
         << host::HostText(lang, r.reverse ? host::Text::kReverse : host::Text::kSettle) << "  "
         << host::HostText(lang, host::Text::kMaterialFee) << ' ' << o_.amount.Format(r.materialFee) << "  ["
         << status << "]\n";
    auto ok = [&](bool b) { return host::HostText(lang, b ? host::Text::kOk : host::Text::kFailed); };
    out_ << "  " << host::HostText(lang, host::Text::kCalls) << ": "
         << host::HostText(lang, host::Text::kCallsLine,
                           {ok(r.standardOk), ok(r.listOk), ok(r.spreadOk), ok(r.allowOk)})
         << '\n';

    if (r.materials.empty()) {
      out_ << "  " << host::HostText(lang, host::Text::kNoMaterials) << '\n';
    } else {
      TextTable t({{"#", true},
                   {host::HostText(lang, host::Text::kMaterial), false},
                   {host::HostText(lang, host::Text::kFreeItems), false},
                   {host::HostText(lang, host::Text::kStandard), true},
                   {host::HostText(lang, host::Text::kSettled), true},
                   {host::HostText(lang, host::Text::kAmount), true}});
      for (const host::MaterialResult& m : r.materials) {
        // A Null or Empty material code becomes a blank cell, tested before ToString is called.
        t.Add({std::to_string(m.index),
               m.cinvcode.IsNull() || m.cinvcode.IsEmpty() ? "" : m.cinvcode.ToString(),
               host::FreeItemsText(m.cfree), o_.quantity.Format(m.iquantity),
               o_.quantity.Format(m.isquantity), o_.amount.Format(m.ismoney)});
      }
      t.Write(out_, "  ");
    }

    if (o_.showRows) {
      out_ << "  " << host::HostText(lang, host::Text::kRowsUsed) << ":";
      // Without rows the message finishes the heading's own line; otherwise the line is closed
      // first and the table starts below it.
      if (r.rows.empty()) {
        out_ << ' ' << host::HostText(lang, host::Text::kNoRows) << '\n';
      } else {
        out_ << '\n';
        TextTable t({{host::HostText(lang, host::Text::kIssueRow), true},
                     {host::HostText(lang, host::Text::kItem), true},
                     {host::HostText(lang, host::Text::kMaterial), false},
                     {host::HostText(lang, host::Text::kQuantity), true},
                     {host::HostText(lang, host::Text::kAmount), true}});
        for (const host::RowResult& row : r.rows) {
          t.Add({std::to_string(row.autoId), std::to_string(row.itemindex), row.cinvcode,
                 o_.quantity.Format(row.imsquantity), o_.amount.Format(row.imsprice)});
        }
        t.Write(out_, "    ");
      }
    }
    if (!r.entries.empty()) {
      out_ << "  " << host::HostText(lang, host::Text::kEntries) << ":\n";
      for (const host::EntryResult& e : r.entries) {
        out_ << "    - [" << KindLabel(lang, e.kind) << "] " << TerminalSafe(e.text);
        // The percentage shown is the tolerance of the whole receipt; the entry only says that it
        // falls within it.
        if (e.withinTolerance) {
          out_ << " (" << host::HostText(lang, host::Text::kWithinTolerance, {ShortPercent(r.tolerance)})
               << ')';
        }
        out_ << '\n';
      }
    }
    out_ << '\n';
  }

  // Refused receipts are derived, not counted: 5 receipts with 4 admissible and 3 applied give 5,
  // 4, 1 and 3.
  void Finish() override {
    out_ << host::HostText(
                o_.lang, host::Text::kTotalsLine,
                {std::to_string(receipts_), std::to_string(admissible_),
                 std::to_string(receipts_ - admissible_), std::to_string(applied_), o_.amount.Format(fee_)})
         << '\n';
  }

 private:
  std::ostream& out_;
  ReportOptions o_;
  int receipts_ = 0, admissible_ = 0, applied_ = 0;
  // Sums unrounded fees and is formatted only in Finish, so at two decimals two fees of 0.004 each
  // print as 0.00 but total 0.01.
  double fee_ = 0;
};

}  // namespace

std::unique_ptr<ReportWriter> MakeTableReport(std::ostream& out, const ReportOptions& options) {
  return std::make_unique<TableReport>(out, options);
}

}  // namespace tarnwick::cli

#include <charconv>
#include <cmath>

#include "cli/Report.h"
#include "frame/contracts/FieldNames.h"
#include "host/CsvText.h"

namespace tarnwick::cli {
namespace {

// The shortest decimal text that reads back as the same double ("" when it is not finite; 0 for
// negative zero).
std::string ShortestNumber(double value) {
  if (!std::isfinite(value)) return "";
  if (value == 0) value = 0;
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The arguments of an entry as one field: each as its text, numbers in the JSON form, joined with "|".
std::string ArgsText(const host::EntryResult& e) {
  std::string text;
  for (size_t i = 0; i < e.args.size(); ++i) {
    const automation::Variant& a = e.args[i];
    if (i) text += '|';
    if (a.IsNull() || a.IsEmpty()) continue;
    text += a.IsString() ? a.AsString() : a.IsNumeric() ? ShortestNumber(a.ToDouble()) : a.ToString();
  }
  return text;
}

std::string Text(const automation::Variant& v) {
  return v.IsNull() || v.IsEmpty() ? "" : v.ToString();
}

constexpr const char* kColumns[] = {
    "record",       "receipt",   "mode",      "standard_ok", "list_ok",   "spread_ok",        "allow_ok",
    "admissible",   "applied",   "index",     "AutoID",      "itemindex", "cinvcode",         "cfree1",
    "cfree2",       "cfree3",    "cfree4",    "cfree5",      "cfree6",    "cfree7",           "cfree8",
    "cfree9",       "cfree10",   "iquantity", "isquantity",  "ismoney",   "imsquantity",      "imsprice",
    "material_fee", "tolerance", "kind",      "key",         "args",      "within_tolerance", "text"};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

enum Column : size_t {
  kRecord,
  kReceipt,
  kMode,
  kStandardOk,
  kListOk,
  kSpreadOk,
  kAllowOk,
  kAdmissible,
  kAppliedCol,
  kIndex,
  kAutoID,
  kItemindex,
  kCinvcode,
  kCfree1,
  kIquantity = kCfree1 + frame::field::kFreeItemCount,
  kIsquantity,
  kIsmoney,
  kImsquantity,
  kImsprice,
  kMaterialFee,
  kTolerance,
  kKind,
  kKey,
  kArgs,
  kWithinTolerance,
  kText,
};

class CsvReport : public ReportWriter {
 public:
  CsvReport(std::ostream& out, const ReportOptions& options) : out_(out), guard_(!options.csvRaw) {
    if (options.bom) out_ << "\xEF\xBB\xBF";
    std::vector<std::string> header(std::begin(kColumns), std::end(kColumns));
    Line(header);
  }

  void Receipt(const host::ReceiptResult& r) override {
    auto row = [&](const char* record) {
      std::vector<std::string> f(kColumnCount);
      f[kRecord] = record;
      f[kReceipt] = std::to_string(r.id);
      f[kMode] = r.reverse ? "reverse" : "settle";
      return f;
    };
    auto flag = [](bool b) { return std::string(b ? "1" : "0"); };

    std::vector<std::string> head = row("receipt");
    head[kStandardOk] = flag(r.standardOk);
    head[kListOk] = flag(r.listOk);
    head[kSpreadOk] = flag(r.spreadOk);
    head[kAllowOk] = flag(r.allowOk);
    head[kAdmissible] = flag(r.Admissible());
    head[kAppliedCol] = flag(r.applied);
    head[kCinvcode] = Data(r.cinvcode);
    head[kIquantity] = ShortestNumber(r.quantity);
    head[kMaterialFee] = ShortestNumber(r.materialFee);
    head[kTolerance] = ShortestNumber(r.tolerance);
    head[kText] = Data(r.ccode);
    Line(head);
    for (const host::MaterialResult& m : r.materials) {
      std::vector<std::string> f = row("material");
      f[kIndex] = std::to_string(m.index);
      f[kCinvcode] = Data(Text(m.cinvcode));
      for (size_t i = 0; i < frame::field::kFreeItemCount; ++i) f[kCfree1 + i] = Data(Text(m.cfree[i]));
      f[kIquantity] = ShortestNumber(m.iquantity);
      f[kIsquantity] = ShortestNumber(m.isquantity);
      f[kIsmoney] = ShortestNumber(m.ismoney);
      Line(f);
    }
    for (const host::RowResult& x : r.rows) {
      std::vector<std::string> f = row("row");
      f[kAutoID] = std::to_string(x.autoId);
      f[kItemindex] = std::to_string(x.itemindex);
      f[kCinvcode] = Data(x.cinvcode);
      f[kImsquantity] = ShortestNumber(x.imsquantity);
      f[kImsprice] = ShortestNumber(x.imsprice);
      Line(f);
    }
    for (const host::EntryResult& e : r.entries) {
      std::vector<std::string> f = row("entry");
      f[kKind] = e.kind;
      f[kKey] = e.key;
      f[kArgs] = Data(ArgsText(e));
      f[kWithinTolerance] = flag(e.withinTolerance);
      f[kText] = Data(e.text);
      Line(f);
    }
  }

 private:
  // A text from the database or the component (CsvData); numbers and the report's own words need
  // neither.
  std::string Data(const std::string& text) const { return host::CsvData(text, !guard_); }

  void Line(const std::vector<std::string>& fields) { host::WriteCsvRecord(out_, fields); }
  std::ostream& out_;
  bool guard_;
};

}  // namespace

std::unique_ptr<ReportWriter> MakeCsvReport(std::ostream& out, const ReportOptions& options) {
  return std::make_unique<CsvReport>(out, options);
}

}  // namespace tarnwick::cli

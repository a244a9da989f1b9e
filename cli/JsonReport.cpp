#include "cli/JsonLine.h"
#include "cli/Report.h"

namespace tarnwick::cli {
namespace {

Json Value(const automation::Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return nullptr;
  if (v.IsString()) return v.AsString();
  return v.ToString();
}

class JsonReport : public ReportWriter {
 public:
  explicit JsonReport(std::ostream& out) : out_(out) {}

  void Receipt(const host::ReceiptResult& r) override {
    Json j;
    j["version"] = kJsonVersion;
    j["receipt"] = r.id;
    j["mode"] = r.reverse ? "reverse" : "settle";
    j["standard_ok"] = r.standardOk;
    j["list_ok"] = r.listOk;
    j["spread_ok"] = r.spreadOk;
    j["allow_ok"] = r.allowOk;
    Json materials = Json::array();
    for (const host::MaterialResult& m : r.materials) {
      Json free = Json::array();
      for (const automation::Variant& f : m.cfree) free.push_back(Value(f));
      materials.push_back({{"index", m.index},
                           {"cinvcode", Value(m.cinvcode)},
                           {"cfree", std::move(free)},
                           {"iquantity", JsonNumber(m.iquantity)},
                           {"isquantity", JsonNumber(m.isquantity)},
                           {"ismoney", JsonNumber(m.ismoney)}});
    }
    j["materials"] = std::move(materials);
    Json rows = Json::array();
    for (const host::RowResult& row : r.rows) {
      rows.push_back({{"AutoID", row.autoId},
                      {"itemindex", row.itemindex},
                      {"imsquantity", JsonNumber(row.imsquantity)},
                      {"imsprice", JsonNumber(row.imsprice)}});
    }
    j["rows"] = std::move(rows);
    j["material_fee"] = JsonNumber(r.materialFee);
    Json entries = Json::array();
    for (const host::EntryResult& e : r.entries) entries.push_back(EntryJson(e));
    j["entries"] = std::move(entries);
    j["tolerance"] = JsonNumber(r.tolerance);
    j["admissible"] = r.Admissible();
    j["applied"] = r.applied;
    out_ << JsonLine(j) << '\n';
  }

 private:
  std::ostream& out_;
};

}  // namespace

std::unique_ptr<ReportWriter> MakeJsonReport(std::ostream& out) {
  return std::make_unique<JsonReport>(out);
}

}  // namespace tarnwick::cli

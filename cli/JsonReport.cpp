#include "cli/JsonWriter.h"
#include "cli/Report.h"

namespace tarnwick::cli {
namespace {

void Value(JsonWriter& w, const automation::Variant& v) {
  if (v.IsNull() || v.IsEmpty()) {
    w.Null();
  } else if (v.IsString()) {
    w.String(v.AsString());
  } else {
    w.String(v.ToString());
  }
}

class JsonReport : public ReportWriter {
 public:
  explicit JsonReport(std::ostream& out) : out_(out) {}

  void Receipt(const host::ReceiptResult& r) override {
    JsonWriter w;
    w.BeginObject();
    w.Key("receipt").Int(r.id);
    w.Key("mode").String(r.reverse ? "reverse" : "settle");
    w.Key("standard_ok").Bool(r.standardOk);
    w.Key("list_ok").Bool(r.listOk);
    w.Key("spread_ok").Bool(r.spreadOk);
    w.Key("allow_ok").Bool(r.allowOk);
    w.Key("materials").BeginArray();
    for (const host::MaterialResult& m : r.materials) {
      w.BeginObject();
      w.Key("index").Int(m.index);
      w.Key("cinvcode");
      Value(w, m.cinvcode);
      w.Key("cfree").BeginArray();
      for (const automation::Variant& f : m.cfree) Value(w, f);
      w.EndArray();
      w.Key("iquantity").Double(m.iquantity);
      w.Key("isquantity").Double(m.isquantity);
      w.Key("ismoney").Double(m.ismoney);
      w.EndObject();
    }
    w.EndArray();
    w.Key("rows").BeginArray();
    for (const host::RowResult& row : r.rows) {
      w.BeginObject();
      w.Key("AutoID").Int(row.autoId);
      w.Key("itemindex").Int(row.itemindex);
      w.Key("imsquantity").Double(row.imsquantity);
      w.Key("imsprice").Double(row.imsprice);
      w.EndObject();
    }
    w.EndArray();
    w.Key("material_fee").Double(r.materialFee);
    w.Key("entries").BeginArray();
    for (const host::EntryResult& e : r.entries) {
      w.BeginObject();
      w.Key("kind").String(e.kind);
      w.Key("text").String(e.text);
      w.EndObject();
    }
    w.EndArray();
    w.Key("applied").Bool(r.applied);
    w.EndObject();
    out_ << w.str() << '\n';
  }

 private:
  std::ostream& out_;
};

}  // namespace

std::unique_ptr<ReportWriter> MakeJsonReport(std::ostream& out) {
  return std::make_unique<JsonReport>(out);
}

}  // namespace tarnwick::cli

// Fuzzes the recordset filter over a small fabricated recordset. With the first byte even the rest is a
// criteria string: it filters, or raises Error(3001) and leaves the filter in force as it was; the rows
// it shows are the rows a full scan shows (a filter led by an equality is answered from an index, one
// inside an OR is not). With the first byte odd the rest is a code, and a code and a free item placed
// into criteria as the by-inventory attach mode places them select exactly the rows holding them.
#include <cstdint>
#include <string>
#include <vector>

#include "attach/SqlText.h"
#include "fuzz/FuzzCheck.h"
#include "platform/automation/Error.h"
#include "platform/data/DisconnectedRecordset.h"

namespace {

using namespace tarnwick;
using automation::Variant;
using fuzz::Check;

struct Row {
  Variant code, cfree2, qty, n, flag, d;
};

std::shared_ptr<data::DisconnectedRecordset> Fabricate(const std::vector<Row>& rows) {
  auto rs = std::make_shared<data::DisconnectedRecordset>();
  rs->AppendField("AutoID", data::FieldType::Integer);
  rs->AppendField("cinvcode", data::FieldType::Text);
  rs->AppendField("cfree2", data::FieldType::Text);
  rs->AppendField("iquantity", data::FieldType::Double);
  rs->AppendField("n", data::FieldType::Integer);
  rs->AppendField("flag", data::FieldType::Boolean);
  rs->AppendField("ddate", data::FieldType::Date);
  rs->OpenFabricated();
  int32_t id = 1;
  for (const Row& r : rows) {
    rs->AddNew();
    rs->SetValue("AutoID", id++);
    rs->SetValue("cinvcode", r.code);
    rs->SetValue("cfree2", r.cfree2);
    rs->SetValue("iquantity", r.qty);
    rs->SetValue("n", r.n);
    rs->SetValue("flag", r.flag);
    rs->SetValue("ddate", r.d);
    rs->Update();
  }
  rs->UpdateBatch();
  return rs;
}

std::vector<int32_t> Visible(data::Recordset& rs) {
  std::vector<int32_t> ids;
  for (; !rs.IsEOF(); rs.MoveNext()) ids.push_back(rs.Value(0).ToInt32());
  return ids;
}

const Variant kNull = Variant::Null();

void AnyCriteria(const std::string& criteria) {
  auto rs = Fabricate({
      {"A01", "red", 5.0, int32_t{1}, true, Variant::DateFromText("2026-01-05")},
      {"A01", kNull, -2.5, int32_t{2}, false, Variant::DateFromText("2026-02-01")},
      {"B'2", "it's", 0.0, int32_t{-3}, true, kNull},
      {"a01", "", 1e300, kNull, kNull, Variant::DateFromText("2025-12-31")},
      {kNull, "red", kNull, int32_t{7}, false, Variant::DateFromText("2026-01-05")},
      {"", "*", 3.25, int32_t{0}, true, Variant::DateFromText("2026-03-28")},
      {"%", "50%", 1.0, int32_t{1}, false, kNull},
  });
  rs->SetFilter("n > 0");
  const std::vector<int32_t> before = Visible(*rs);
  try {
    rs->SetFilter(criteria);
  } catch (const automation::Error& e) {
    Check(e.number() == automation::errc::kArgumentsWrong, "refused criteria raise 3001");
    Check(rs->Filter() == "n > 0", "refused criteria leave the filter as it was");
    rs->MoveFirst();
    Check(Visible(*rs) == before, "refused criteria leave the rows as they were");
    return;
  }
  const std::vector<int32_t> shown = Visible(*rs);
  Check(static_cast<int32_t>(shown.size()) == rs->RecordCount(), "the record count counts the visible rows");
  if (rs->Filter().empty()) return;  // blank criteria clear the filter
  // The same criteria under an OR that adds nothing: never answered from the index.
  rs->SetFilter("(" + criteria + ") or (AutoID is null and AutoID is not null)");
  Check(Visible(*rs) == shown, "an equality answered from the index shows the rows a scan shows");
}

void CodeCriteria(const std::string& input) {
  const size_t split = input.find('\xff');
  const std::string code = input.substr(0, split);
  const std::string free = split == std::string::npos ? "" : input.substr(split + 1);
  const std::vector<Row> rows = {
      {code, free, 1.0, int32_t{1}, true, kNull},       {code + "x", free, 1.0, int32_t{1}, true, kNull},
      {"x" + code, free, 1.0, int32_t{1}, true, kNull}, {code, free + "x", 1.0, int32_t{1}, true, kNull},
      {code, kNull, 1.0, int32_t{1}, true, kNull},      {"A", "B", 1.0, int32_t{1}, true, kNull},
  };
  auto rs = Fabricate(rows);
  std::vector<int32_t> expected;
  for (size_t i = 0; i < rows.size(); ++i) {
    const bool sameCode = rows[i].code.AsString() == code;
    const bool sameFree = rows[i].cfree2.IsNull() ? free.empty() : rows[i].cfree2.AsString() == free;
    if (sameCode && sameFree) expected.push_back(static_cast<int32_t>(i) + 1);
  }
  // As clsInvAttachMode builds it: an empty free item also selects the rows holding Null.
  std::string criteria = "cinvcode='" + attach::DoubleQuotes(code) + "'";
  criteria +=
      free.empty() ? " and (cfree2='' or cfree2=Null)" : " and cfree2='" + attach::DoubleQuotes(free) + "'";
  try {
    rs->SetFilter(criteria);
  } catch (const automation::Error&) {
    Check(false, "a quoted code and free item always make valid criteria");
  }
  Check(Visible(*rs) == expected, "a quoted code and free item select exactly the rows holding them");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    AnyCriteria(text);
  } else {
    CodeCriteria(text);
  }
  return 0;
}

// Fuzzes the report writers with codes and texts made of any bytes. The input is cut at 0x00 bytes into
// texts: the receipt code, the product, a material code, a free item and an entry text; the byte after
// the last cut picks the sign of the quantities. For every input:
//   JSON  each line parses with nlohmann-json in its strict mode (valid UTF-8), holds no raw U+2028 or
//         U+2029 and reads back the texts that were valid UTF-8 as given;
//   CSV   is valid UTF-8 without a control character but its CRLF line ends, and reads back with the
//         import's reader into records of one width, each text escaped as the table escapes it (and
//         after the guarding apostrophe of a text that starts like a formula);
//   table is valid UTF-8 and holds no control character but the line feeds.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Report.h"
#include "cli/TextWidth.h"
#include "fuzz/FuzzCheck.h"
#include "host/CsvReader.h"

namespace {

using namespace tarnwick;
using automation::Variant;
using fuzz::Check;

bool ValidUtf8(const std::string& s) {
  try {
    (void)nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

host::ReceiptResult Result(const std::vector<std::string>& t, bool negative) {
  host::ReceiptResult r;
  r.id = 7;
  r.ccode = t[0];
  r.cinvcode = t[1];
  r.quantity = negative ? -3.5 : 1e21;
  r.standardOk = r.listOk = r.spreadOk = r.allowOk = true;
  host::MaterialResult m;
  m.index = 1;
  m.cinvcode = Variant(t[2]);
  m.cfree[0] = Variant(t[3]);
  m.iquantity = negative ? -0.0 : 0.1 + 0.2;
  r.materials.push_back(m);
  r.rows.push_back({1, 1, t[2], negative ? -1.25 : 1.25, 9.5});
  host::EntryResult e;
  e.kind = "entry";
  e.text = t[4];
  e.key = "Borvan.OM.Tarnwick.00003";
  e.args = {Variant(t[2]), Variant(10.0), Variant(negative ? -8.0 : 8.0)};
  r.entries.push_back(e);
  return r;
}

std::string Guarded(const std::string& s) {
  return !s.empty() && std::string("=+-@\t\r").find(s[0]) != std::string::npos ? "'" + s : s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> texts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && texts.size() < 5) {
      texts.emplace_back();
    } else {
      texts.back() += static_cast<char>(data[i]);
    }
  }
  texts.resize(5);
  const bool negative = size > 0 && (data[size - 1] & 1);
  const host::ReceiptResult result = Result(texts, negative);
  cli::ReportOptions options;

  std::ostringstream json;
  cli::MakeJsonReport(json)->Receipt(result);
  const std::string line = json.str();
  Check(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1, "one JSON line");
  Check(line.find("\xE2\x80\xA8") == std::string::npos && line.find("\xE2\x80\xA9") == std::string::npos,
        "no raw line or paragraph separator");
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(line);
  } catch (const nlohmann::json::exception&) {
    Check(false, "the JSON line parses strictly");
  }
  if (ValidUtf8(texts[2])) Check(parsed["materials"][0]["cinvcode"] == texts[2], "the code reads back");
  if (ValidUtf8(texts[4])) Check(parsed["entries"][0]["text"] == texts[4], "the entry text reads back");

  std::ostringstream csv;
  cli::MakeCsvReport(csv, options)->Receipt(result);
  const std::string csvText = csv.str();  // the reader views the text
  host::CsvReader reader(csvText);
  host::CsvRecord record;
  std::vector<host::CsvRecord> records;
  try {
    while (reader.Next(record)) records.push_back(record);
  } catch (const host::CsvSyntaxError&) {
    Check(false, "the CSV reads back");
  }
  Check(records.size() == 5, "header, receipt, material, row and entry records");
  for (const host::CsvRecord& rec : records)
    Check(rec.fields.size() == records[0].fields.size(), "one width");
  const auto field = [&](size_t row, const char* column) -> std::string {
    for (size_t c = 0; c < records[0].fields.size(); ++c)
      if (records[0].fields[c].text == column) return records[row].fields[c].text;
    return "<none>";
  };
  // Each text escaped as the table escapes it, then guarded: no line end of the data is left in a field.
  Check(field(1, "text") == Guarded(cli::TerminalSafe(texts[0])), "the receipt code reads back");
  Check(field(2, "cinvcode") == Guarded(cli::TerminalSafe(texts[2])), "the material code reads back");
  Check(field(4, "text") == Guarded(cli::TerminalSafe(texts[4])), "the entry text reads back");
  Check(ValidUtf8(csvText), "the CSV is valid UTF-8");
  for (size_t i = 0; i < csvText.size(); ++i) {
    const auto c = static_cast<unsigned char>(csvText[i]);
    Check(c >= 0x20 || (c == '\r' && i + 1 < csvText.size() && csvText[i + 1] == '\n') || c == '\n',
          "no control character in the CSV but its line ends");
  }

  std::ostringstream table;
  const auto report = cli::MakeTableReport(table, options);
  report->Receipt(result);
  report->Finish();
  const std::string shown = table.str();
  Check(ValidUtf8(shown), "the table is valid UTF-8");
  for (const char c : shown) {
    const auto u = static_cast<unsigned char>(c);
    Check(u == '\n' || (u >= 0x20 && u != 0x7F), "no control character in the table");
  }
  return 0;
}

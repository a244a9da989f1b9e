/*
 * Prepares data texts and writes them as CSV: CsvData escapes and guards a text, while
 * WriteCsvRecord does the quoting itself, so a field should reach it unquoted.
 */
#include "host/CsvText.h"

#include "host/TerminalSafe.h"

namespace tarnwick::host {

std::string GuardFormula(std::string text) {
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    text.insert(text.begin(), '\'');
  }
  return text;
}

std::string CsvData(std::string_view text, bool raw) {
  std::string safe = TerminalSafe(text);
  // Escaping runs first, so the guard judges the first character that will really be written.
  return raw ? safe : GuardFormula(std::move(safe));
}

std::string CsvQuote(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

void WriteCsvRecord(std::ostream& out, const std::vector<std::string>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out << ',';
    out << CsvQuote(fields[i]);
  }
  out << "\r\n";
}

}  // namespace tarnwick::host

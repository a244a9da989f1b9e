// CsvText: the pieces of the CSV that the commands and the workbench write (RFC 4180, CRLF line ends).
// Thread-safety: pure functions.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::host {

// A text from the data that a spreadsheet would run as a formula (it starts with =, +, -, @, a tab or a
// carriage return) with a leading apostrophe, as the usual advice on CSV injection has it: spreadsheets
// show the text, and a reader of the raw file sees the mark. Other texts as they are.
std::string GuardFormula(std::string text);

// A text from the database or the component as a report's CSV writes it: its controls and invalid UTF-8
// escaped as the table escapes them (TerminalSafe), then guarded against formulas unless raw.
std::string CsvData(std::string_view text, bool raw);

// The field as RFC 4180 writes it: quoted, its quotes doubled, when it holds a comma, a quote or a line
// break.
std::string CsvQuote(std::string_view field);

// The fields as one record, with the CRLF line end.
void WriteCsvRecord(std::ostream& out, const std::vector<std::string>& fields);

}  // namespace tarnwick::host

// TextTable: a table of text columns for the reports, each left- or right-aligned, widths fitted to the
// content as a terminal shows it (TextWidth.h). Cells may hold any bytes: they are shown through
// TerminalSafe, so a control character in a code never reaches the terminal.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::cli {

class TextTable {
 public:
  // The columns: title and whether the column is right-aligned (numbers).
  explicit TextTable(std::vector<std::pair<std::string, bool>> columns);
  // REQUIRES: one cell per column. The titles are the caller's own texts and are written as given.
  void Add(std::vector<std::string> row);
  // The title line and the rows, each line starting with indent.
  void Write(std::ostream& out, std::string_view indent) const;

 private:
  std::vector<std::pair<std::string, bool>> columns_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace tarnwick::cli

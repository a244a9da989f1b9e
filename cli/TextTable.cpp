/*
 * Collects the rows and lays them out only in Write, because a column's width depends on all of
 * its cells. Add escapes the cells before they are stored, so the widths are measured on the text
 * that is printed.
 */
#include "cli/TextTable.h"

#include <algorithm>

#include "cli/TextWidth.h"

namespace tarnwick::cli {

TextTable::TextTable(std::vector<std::pair<std::string, bool>> columns) : columns_(std::move(columns)) {}

void TextTable::Add(std::vector<std::string> row) {
  for (std::string& cell : row) cell = TerminalSafe(cell);
  rows_.push_back(std::move(row));
}

void TextTable::Write(std::ostream& out, std::string_view indent) const {
  std::vector<size_t> widths(columns_.size());
  for (size_t c = 0; c < columns_.size(); ++c) {
    widths[c] = DisplayWidth(columns_[c].first);
    // Cells are reached by position without a check, which is why a row must have one per column.
    for (const auto& row : rows_) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  }
  // Columns stand two blanks apart; padding at the end of a line is cut off.
  auto line = [&](auto cell) {
    std::string text(indent);
    for (size_t c = 0; c < columns_.size(); ++c) {
      if (c) text += "  ";
      text += columns_[c].second ? PadLeft(cell(c), widths[c]) : PadRight(cell(c), widths[c]);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  };
  line([&](size_t c) -> const std::string& { return columns_[c].first; });
  for (const auto& row : rows_) line([&](size_t c) -> const std::string& { return row[c]; });
}

}  // namespace tarnwick::cli

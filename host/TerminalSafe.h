// TerminalSafe: a text from the data with everything a terminal or a spreadsheet would act on made
// visible, for the command line's tables and the CSV that the command line and the workbench write.
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::host {

// text with everything a terminal would act on instead of showing written as an escape:
// - tab, line breaks, the other C0 controls and DEL as \t, \n, \r, \xNN;
// - C1 controls, the line and paragraph separators and the bidirectional controls as \u{NNNN};
// - a byte that is not UTF-8 as \xNN.
// Everything else, non-ASCII characters included, stays as it is.
std::string TerminalSafe(std::string_view text);

}  // namespace tarnwick::host

// Text as a terminal shows it: control characters made visible, and the width in columns (utf8proc's
// character widths, one cluster of combining marks or an emoji sequence counted once), for the table
// reports and every data text the commands print.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::cli {

// text with everything a terminal would act on instead of showing written as an escape: tab, line
// breaks and the other C0 controls and DEL as \t, \n, \r, \xNN; C1 controls, the line and paragraph
// separators and the bidirectional controls as \u{NNNN}; a byte that is not UTF-8 as \xNN. Everything
// else, non-ASCII characters included, stays as it is.
std::string TerminalSafe(std::string_view text);

// The columns the text takes: a grapheme cluster counts its widest character (East Asian wide
// characters and emoji two, combining marks nothing). REQUIRES: text passed through TerminalSafe.
size_t DisplayWidth(std::string_view text);
// text followed by blanks up to width columns (text as it is when it is wider).
std::string PadRight(std::string_view text, size_t width);
// blanks and then text, up to width columns.
std::string PadLeft(std::string_view text, size_t width);

}  // namespace tarnwick::cli

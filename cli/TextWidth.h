// Text as a terminal shows it, for the table reports and every data text the commands print:
// - control characters made visible (TerminalSafe, from host/TerminalSafe.h);
// - the width in columns: utf8proc's character widths, one cluster of combining marks or an emoji
//   sequence counted once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/TerminalSafe.h"

namespace tarnwick::cli {

// The tables show every data text through it (host/TerminalSafe.h).
using host::TerminalSafe;

// The columns the text takes: a grapheme cluster counts its widest character (East Asian wide
// characters and emoji two, combining marks nothing). REQUIRES: text passed through TerminalSafe.
size_t DisplayWidth(std::string_view text);
// text followed by blanks up to width columns (text as it is when it is wider).
std::string PadRight(std::string_view text, size_t width);
// blanks and then text, up to width columns.
std::string PadLeft(std::string_view text, size_t width);

}  // namespace tarnwick::cli

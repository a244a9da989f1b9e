// The width of UTF-8 text on a terminal (East Asian wide characters take two columns) and padding to
// a width, for the table reports.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::cli {

size_t DisplayWidth(std::string_view text);
// text followed by blanks up to width columns (text as it is when it is wider).
std::string PadRight(std::string_view text, size_t width);
// blanks and then text, up to width columns.
std::string PadLeft(std::string_view text, size_t width);

}  // namespace tarnwick::cli

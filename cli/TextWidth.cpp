#include "cli/TextWidth.h"

#include <utf8proc.h>

namespace tarnwick::cli {

size_t DisplayWidth(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  size_t width = 0;
  int cluster = 0;  // the width of the cluster being read
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  for (utf8proc_ssize_t i = 0; i < size;) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t length = utf8proc_iterate(bytes + i, size - i, &cp);
    // An undecodable byte is measured as one replacement character.
    if (length <= 0) {
      cp = 0xFFFD;
      length = 1;
    }
    i += length;
    // The state carries over from pair to pair, so the code points must be passed in order; the
    // first has no predecessor and ends no cluster.
    if (previous >= 0 && utf8proc_grapheme_break_stateful(previous, cp, &state)) {
      width += static_cast<size_t>(cluster);
      cluster = 0;
    }
    previous = cp;
    int w = utf8proc_charwidth(cp);
    // An emoji presentation selector turns a narrow symbol into a wide emoji, and two regional
    // indicators joined into one cluster are a flag, shown as one wide emoji.
    if (cluster == 1 && (cp == 0xFE0F || (cp >= 0x1F1E6 && cp <= 0x1F1FF))) w = 2;
    // A cluster is as wide as its widest code point, not the sum: an "e" with a combining accent
    // takes one column.
    if (w > cluster) cluster = w;
  }
  // No break follows the last cluster, so its width is added here; an empty text gives 0.
  return width + static_cast<size_t>(cluster);
}

std::string PadRight(std::string_view text, size_t width) {
  std::string out(text);
  // A text already at or over the width comes back whole; nothing is cut.
  for (size_t w = DisplayWidth(text); w < width; ++w) out += ' ';
  return out;
}

std::string PadLeft(std::string_view text, size_t width) {
  std::string out;
  for (size_t w = DisplayWidth(text); w < width; ++w) out += ' ';
  out += text;
  return out;
}

}  // namespace tarnwick::cli

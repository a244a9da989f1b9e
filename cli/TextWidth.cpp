/*
 * Makes text of any bytes fit for a terminal and measures how many columns it takes there,
 * decoding UTF-8 with utf8proc. Escaping should come before measuring, since an escape is wider
 * than what it replaces. The padding functions build on the measured width, not on the byte count.
 */
#include "cli/TextWidth.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstdio>

namespace tarnwick::cli {
namespace {

// Characters that steer a terminal or reorder what it shows rather than being shown.
bool Invisible(int32_t cp) {
  // The ranges cover the C1 controls, the line and paragraph separators, and the marks,
  // embeddings, overrides and isolates that set text direction.
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F || cp == 0x061C;
}

void Hex(std::string& out, const char* format, unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

}  // namespace

std::string TerminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  for (utf8proc_ssize_t i = 0; i < size;) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + i, size - i, &cp);
    // Only one byte is escaped before decoding resumes, so the valid text after it survives: the
    // bytes 41 FF 42 become A\xFFB.
    if (length <= 0) {
      Hex(out, "\\x%02X", bytes[i]);
      ++i;
      continue;
    }
    if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp < 0x20 || cp == 0x7F) {
      // An escape character, 0x1B, comes out as the four visible characters \x1B and starts no
      // terminal sequence.
      Hex(out, "\\x%02X", static_cast<unsigned>(cp));
    } else if (Invisible(cp)) {
      Hex(out, "\\u{%04X}", static_cast<unsigned>(cp));
    } else {
      out.append(text.substr(static_cast<size_t>(i), static_cast<size_t>(length)));
    }
    i += length;
  }
  return out;
}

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

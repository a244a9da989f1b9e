/*
 * Walks a text one UTF-8 sequence at a time, copying what can be shown and writing control
 * characters, bidirectional marks and malformed bytes as visible escapes.
 */
#include "host/TerminalSafe.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstdio>

namespace tarnwick::host {
namespace {

// Characters that steer a terminal or reorder what it shows rather than being shown.
bool Invisible(int32_t cp) {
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
    // A malformed sequence costs one byte only, and decoding starts again at the next: the bytes
    // C3 28 come out as \xC3 followed by "(". Without the step forward the loop would never end.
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

}  // namespace tarnwick::host

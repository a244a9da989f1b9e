/*
 * Decodes a text sequence by sequence and fails at the first one utf8proc rejects; an empty text
 * never enters the loop and passes.
 */
#include "host/ValidUtf8.h"

#include <utf8proc.h>

namespace tarnwick::host {

bool ValidUtf8(std::string_view s) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  const auto size = static_cast<utf8proc_ssize_t>(s.size());
  for (utf8proc_ssize_t i = 0; i < size;) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + i, size - i, &cp);
    if (length <= 0) return false;
    i += length;
  }
  return true;
}

}  // namespace tarnwick::host

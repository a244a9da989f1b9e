/*
 * Strings live in malloc blocks: a 32-bit byte count, the UTF-16 units, then a zero unit. The BSTR
 * points at the units, so AllocBstr, FreeBstr and BstrLength must agree on the four-byte step back
 * to the start of the block. The two converters work on plain buffers, and BstrFromUtf8 and
 * Utf8FromBstr join them to this layout.
 */
#include "server/Bstr.h"

#include <cstdlib>
#include <cstring>

#include "platform/automation/Error.h"

namespace tarnwick::server {

// For two units the block takes 4 + 4 + 2 = 10 bytes and the prefix holds 4: it counts bytes,
// without the terminator.
BSTR AllocBstr(const OLECHAR* text, UINT length) {
  const size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
  if (bytes > 0x7FFFFFF0u) return nullptr;  // the prefix holds the byte length in 32 bits
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const uint32_t prefix = static_cast<uint32_t>(bytes);
  std::memcpy(block, &prefix, sizeof prefix);
  auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
  if (text != nullptr) {
    std::memcpy(chars, text, bytes);
  } else {
    std::memset(chars, 0, bytes);
  }
  chars[length] = 0;
  return chars;
}

// The pointer that malloc returned lies before the characters, so a BSTR must be released here and
// not passed to free directly.
void FreeBstr(BSTR text) {
  if (text == nullptr) return;
  std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

// Zero units inside the text are counted, since the length comes from the prefix and not from a
// search for the terminator.
UINT BstrLength(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t prefix = 0;
  std::memcpy(&prefix, reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t), sizeof prefix);
  return prefix / sizeof(OLECHAR);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for the whole result: no UTF-8 sequence yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t cp = 0xFFFD;
    size_t extra = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1F;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0F;
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07;
      extra = 3;
    }
    // A stray continuation byte (0x80 to 0xBF) or a lead from 0xF8 up matched no branch, so extra
    // is still 0 and the byte is invalid.
    bool valid = lead < 0x80 || extra > 0;
    if (extra > 0) {
      for (size_t k = 1; valid && k <= extra; ++k) {
        if (i + k >= text.size()) {
          valid = false;
          break;
        }
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
          valid = false;
          break;
        }
        cp = (cp << 6) | (next & 0x3F);
      }
      // Overlong forms, surrogate code points and values past U+10FFFF are no characters.
      static constexpr char32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
      if (valid && (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    }
    if (!valid) {
      // Only the lead byte is skipped, so the bytes after it are read afresh: C3 41 gives U+FFFD
      // and then "A".
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    i += extra + 1;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const OLECHAR* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    char32_t cp = text[i];
    // The bound on i + 1 keeps a high surrogate at the very end from reading past the buffer; it
    // then falls to the replacement branch.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

BSTR BstrFromUtf8(std::string_view text) {
  const std::u16string wide = Utf8ToUtf16(text);
  BSTR out = AllocBstr(reinterpret_cast<const OLECHAR*>(wide.data()), static_cast<UINT>(wide.size()));
  // AllocBstr also returns null for a text over its size limit, which therefore raises the same
  // error.
  if (out == nullptr) automation::Raise(automation::errc::kOutOfMemory, "Tarnwick");
  return out;
}

std::string Utf8FromBstr(BSTR text) {
  if (text == nullptr) return "";
  return Utf16ToUtf8(text, BstrLength(text));
}

}  // namespace tarnwick::server

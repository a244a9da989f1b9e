// Guid: a 16-byte globally unique identifier in the standard binary layout, with its registry text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::automation {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  // Parses the text form, braces optional, hexadecimal digits in any case; nullopt when malformed.
  static std::optional<Guid> Parse(std::string_view text);
  // The text form with braces and upper-case digits.
  std::string ToString() const;

  bool operator==(const Guid&) const = default;
};
static_assert(sizeof(Guid) == 16, "a GUID is 16 bytes");

}  // namespace tarnwick::automation

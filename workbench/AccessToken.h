// The workbench's secrets: the access token printed once at start-up and the session ids, drawn from
// the operating system's random source, and the comparison of a presented token.
// Thread-safety: both functions may be called from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::workbench {

// bytes random bytes from the kernel's CSPRNG (getrandom), written as lower-case hex. Raises
// std::runtime_error when the kernel gives none; there is no fallback to a weaker source.
std::string RandomHex(size_t bytes);

// True when a and b are the same text. The time taken depends on the length of a and b only, not on
// where they differ, so that a caller cannot learn the token a byte at a time.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace tarnwick::workbench

// The one way a fuzz target reports a broken property: a message and abort(), which libFuzzer records
// as a crash with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tarnwick::fuzz {

inline void Check(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
  }
}

}  // namespace tarnwick::fuzz

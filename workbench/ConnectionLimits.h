// The bounds of the workbench server's connections (BoundedServer.h).
#pragma once

#include <chrono>
#include <cstddef>

namespace tarnwick::workbench {

struct ConnectionLimits {
  size_t perAddress = 64;                                         // open connections from one peer address
  size_t total = 512;                                             // open connections in all
  std::chrono::milliseconds keepAlive = std::chrono::seconds(5);  // idle between two requests
  std::chrono::milliseconds head = std::chrono::seconds(10);      // a request's head, from its first byte
  std::chrono::milliseconds body = std::chrono::seconds(30);      // an admitted request's body
  std::chrono::milliseconds write = std::chrono::seconds(10);     // the wait for a write to go out
};

}  // namespace tarnwick::workbench

// A client of the server's bytes, for the tests that do what no HTTP client library does: TCP
// connections to 127.0.0.1 written and read by hand.
#pragma once

#include <chrono>
#include <string>

namespace tarnwick::workbench::testing {

// A TCP connection to 127.0.0.1:port; -1 when it cannot be made.
int Connect(int port);
// Writes all of bytes; false when the connection will not take them.
bool SendAll(int fd, const std::string& bytes);
// What arrives on fd within the time, up to the peer's end.
std::string ReceiveFor(int fd, std::chrono::milliseconds time);

}  // namespace tarnwick::workbench::testing

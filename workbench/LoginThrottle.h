// LoginThrottle: failed logins counted per key (an operator's name, an address) over a sliding
// window. After `most` failures within the window a key is refused until the oldest of them is out
// of the window. The keys held are bounded: beyond `keys`, those with the oldest failures go.
// Thread-safety: every member may be called from any thread.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace tarnwick::workbench {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  LoginThrottle(size_t most = 5, std::chrono::milliseconds window = std::chrono::minutes(1),
                size_t keys = 10000);

  // How long the key is refused for from now; zero when it is not.
  std::chrono::milliseconds RefusedFor(const std::string& key);
  void Fail(const std::string& key);
  void Forget(const std::string& key);

 private:
  void Prune(std::deque<Clock::time_point>& failures, Clock::time_point now) const;

  size_t most_;
  std::chrono::milliseconds window_;
  size_t keys_;
  std::mutex mutex_;
  std::map<std::string, std::deque<Clock::time_point>> failures_;
};

}  // namespace tarnwick::workbench

/*
 * Keeps the times of recent failures per key and derives the refusal from them. Fail records a
 * time, RefusedFor computes the wait and Forget clears the key; the first two drop expired times
 * through Prune, which needs mutex_ held.
 */
#include "workbench/LoginThrottle.h"

namespace tarnwick::workbench {

LoginThrottle::LoginThrottle(size_t most, std::chrono::milliseconds window, size_t keys)
    : most_(most), window_(window), keys_(keys) {}

void LoginThrottle::Prune(std::deque<Clock::time_point>& failures, Clock::time_point now) const {
  while (!failures.empty() && now - failures.front() >= window_) failures.pop_front();
}

// With the defaults, failures at 0, 10, 20, 30 and 40 s, asked about at 45 s, give freed = 0 + 60
// s, so 15 s remain.
std::chrono::milliseconds LoginThrottle::RefusedFor(const std::string& key) {
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(mutex_);
  auto it = failures_.find(key);
  if (it == failures_.end()) return std::chrono::milliseconds(0);
  Prune(it->second, now);
  if (it->second.size() < most_) return std::chrono::milliseconds(0);
  // Refused until as many failures have left the window as keep it at its limit.
  const Clock::time_point freed = it->second[it->second.size() - most_] + window_;
  return std::chrono::ceil<std::chrono::milliseconds>(freed - now);
}

void LoginThrottle::Fail(const std::string& key) {
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(mutex_);
  // Only a new key can need room; one already held pushes no other out.
  if (failures_.size() >= keys_ && failures_.find(key) == failures_.end()) {
    for (auto it = failures_.begin(); it != failures_.end();) {
      Prune(it->second, now);
      it = it->second.empty() ? failures_.erase(it) : std::next(it);
    }
    while (failures_.size() >= keys_) {
      auto oldest = failures_.begin();
      // The key whose latest failure lies furthest back goes. back() is valid because the pass
      // above erased the empty entries.
      for (auto it = failures_.begin(); it != failures_.end(); ++it)
        if (it->second.back() < oldest->second.back()) oldest = it;
      failures_.erase(oldest);
    }
  }
  std::deque<Clock::time_point>& failures = failures_[key];
  Prune(failures, now);
  failures.push_back(now);
  // Only the last `most` failures matter for the answer.
  while (failures.size() > most_) failures.pop_front();
}

void LoginThrottle::Forget(const std::string& key) {
  std::lock_guard lock(mutex_);
  failures_.erase(key);
}

}  // namespace tarnwick::workbench

/*
 * Keeps the logins in one map guarded by mutex_. No timer removes ended ones: Find drops the one
 * it is asked for, while Start and Count sweep them all through DropEnded, which needs the caller
 * to hold the lock.
 */
#include "workbench/LoginStore.h"

#include "workbench/AccessToken.h"

namespace tarnwick::workbench {

LoginStore::LoginStore(Limits limits, Check check) : limits_(limits), check_(std::move(check)) {}

void LoginStore::DropEnded(Clock::time_point now) {
  for (auto it = logins_.begin(); it != logins_.end();) {
    const bool ended = now - it->second.used > limits_.idle || now - it->second.started > limits_.absolute;
    it = ended ? logins_.erase(it) : std::next(it);
  }
}

Login LoginStore::Start(const std::string& operatorName, const std::string& hash) {
  const Clock::time_point now = Clock::now();
  Held held{{RandomHex(24), RandomHex(24), operatorName}, hash, now, now, now};
  std::lock_guard lock(mutex_);
  // Ended logins go first, so a live one is pushed out only if the store is still full.
  DropEnded(now);
  while (logins_.size() >= limits_.most) {
    auto oldest = logins_.begin();
    for (auto it = logins_.begin(); it != logins_.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    logins_.erase(oldest);
  }
  logins_.emplace(held.login.id, held);
  return held.login;
}

std::optional<Login> LoginStore::Find(const std::string& id) {
  const Clock::time_point now = Clock::now();
  Held held;
  {
    std::lock_guard lock(mutex_);
    auto it = logins_.find(id);
    if (it == logins_.end()) return std::nullopt;
    if (now - it->second.used > limits_.idle || now - it->second.started > limits_.absolute) {
      logins_.erase(it);
      return std::nullopt;
    }
    it->second.used = now;
    if (!check_ || now - it->second.checked < limits_.recheck) return it->second.login;
    // Stamped before the check runs, so requests arriving within the recheck interval do not start
    // a second one.
    it->second.checked = now;
    // A copy, since another thread may erase the entry once the lock is released.
    held = it->second;
  }
  // The check reads the database: outside the lock.
  if (check_(held.login.operatorName, held.hash)) return held.login;
  End(id);
  return std::nullopt;
}

bool LoginStore::End(const std::string& id) {
  std::lock_guard lock(mutex_);
  return logins_.erase(id) > 0;
}

size_t LoginStore::Count() {
  std::lock_guard lock(mutex_);
  DropEnded(Clock::now());
  return logins_.size();
}

}  // namespace tarnwick::workbench

// LoginStore: the logins of the workbench by the random id their cookie carries. A login ends:
// - when it is left idle for the idle time;
// - when it has lasted the absolute time;
// - on logout;
// - when the check function says its operator no longer holds the password hash it logged in with
//   (removed, or the password changed). The check runs at most once a recheck interval.
// Thread-safety: every member may be called from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tarnwick::workbench {

struct Login {
  std::string id;    // the cookie's value
  std::string csrf;  // the token a change must carry in X-CSRF-Token
  std::string operatorName;
};

class LoginStore {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    std::chrono::milliseconds idle = std::chrono::minutes(30);
    std::chrono::milliseconds absolute = std::chrono::hours(12);
    std::chrono::milliseconds recheck = std::chrono::minutes(1);
    size_t most = 1024;  // beyond it the login used longest ago ends
  };
  // check(operator, hash) is true while the operator still holds that hash; empty: never rechecked.
  using Check = std::function<bool(const std::string& operatorName, const std::string& hash)>;

  LoginStore(Limits limits, Check check);

  // A new login of the operator, who logged in with that hash ("" in code mode).
  Login Start(const std::string& operatorName, const std::string& hash);
  // The login of the id, used now; nullopt when there is none or it has ended.
  std::optional<Login> Find(const std::string& id);
  bool End(const std::string& id);
  size_t Count();

 private:
  struct Held {
    Login login;
    std::string hash;
    Clock::time_point started, used, checked;
  };
  void DropEnded(Clock::time_point now);

  Limits limits_;
  Check check_;
  std::mutex mutex_;
  std::map<std::string, Held> logins_;
};

}  // namespace tarnwick::workbench

// Gate: who is calling the workbench. Two modes, chosen when the server starts:
// - password mode (the database has operators): POST /api/login {operator, password} starts a login
//   whose id a cookie carries. A wrong name or password is refused alike and in the same time;
// - code mode (no operators): the one-time code of the printed address is traded for a login once.
//   The access token drawn at start (Authorization: Bearer) stays valid for API clients.
// A change (POST, DELETE) made under a cookie must carry the login's X-CSRF-Token. Failed logins are
// throttled per operator's name and per address (LoginThrottle). At most a few password checks run
// at once: each takes much memory by design (Argon2id).
// Thread-safety: every member may be called from any thread.
// Errors: LogIn raises ApiError 401 (wrong) or 429 (throttled, with the seconds to wait).
#pragma once

#include <httplib.h>

#include <chrono>
#include <optional>
#include <semaphore>
#include <string>

#include "workbench/LoginStore.h"
#include "workbench/LoginThrottle.h"
#include "workbench/RequestBodies.h"

namespace tarnwick::workbench {

enum class GateMode { kPassword, kCode };

struct GateOptions {
  std::string database;
  GateMode mode = GateMode::kCode;
  std::string codeOperator = "workbench";  // the name the journal records in code mode
  bool secureCookie = false;               // under TLS
  LoginStore::Limits limits;
};

// Who a request comes from.
struct Caller {
  std::string operatorName;
  std::string loginId;  // "" under the Bearer token
  std::string csrf;     // "" under the Bearer token
};

class Gate {
 public:
  explicit Gate(GateOptions options);

  GateMode Mode() const { return options_.mode; }
  const char* ModeName() const { return options_.mode == GateMode::kPassword ? "password" : "code"; }
  const std::string& Token() const { return token_; }
  const std::string& Code() const { return code_; }

  // The caller of the request; nullopt when it carries no valid login (or token). With change, a
  // login by cookie must also carry its CSRF token: refused says why it was refused, with the status
  // (401 or 403).
  struct Refusal {
    int status = 401;
    std::string error, detail;
  };
  std::optional<Caller> Admit(const httplib::Request& req, bool change, Refusal& refused);

  // A new login for the request's body from the address.
  Login LogIn(const LoginRequest& request, const std::string& address);
  void LogOut(const std::string& loginId);

  // The Set-Cookie values that start and end a login.
  std::string CookieOf(const Login& login) const;
  std::string EndingCookie() const;

 private:
  Login LogInWithPassword(const LoginRequest& request, const std::string& address);
  Login LogInWithCode(const LoginRequest& request, const std::string& address);
  void Throttle(const std::string& nameKey, const std::string& addressKey);

  GateOptions options_;
  std::string token_;
  std::string code_;
  std::mutex codeMutex_;
  bool codeSpent_ = false;
  LoginStore logins_;
  LoginThrottle throttle_;
  std::counting_semaphore<64> checks_{4};
};

// The value of the cookie of that name in a Cookie header; "" when none.
std::string CookieValue(std::string_view header, std::string_view name);

}  // namespace tarnwick::workbench

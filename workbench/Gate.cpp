/*
 * Decides who a request comes from and hands out logins. LogIn checks the request against the
 * mode, consults the throttle, verifies the code or password and ends in LoginStore::Start.
 * CookieOf turns that login into a cookie, whose id Admit later reads back through CookieValue and
 * looks up in the same store. The token and the code are drawn once per Gate, so those of an
 * earlier Gate do not work on a new one.
 */
#include "workbench/Gate.h"

#include "host/Database.h"
#include "host/Operators.h"
#include "workbench/AccessToken.h"
#include "workbench/ApiError.h"

namespace tarnwick::workbench {
namespace {

constexpr const char* kCookie = "tarnwick_session";

// The hash the operator holds now, "" when there is no such operator; read on a connection of its own.
std::string StoredHash(const std::string& database, const std::string& name) {
  data::ConnectionRef conn = host::OpenDatabase(database, true);
  return host::PasswordHashOf(*conn, name);
}

// One wording for an unknown name and a wrong password, so the answer does not tell which names
// exist.
std::string WrongLogin() {
  return "the operator's name or the password is wrong";
}

}  // namespace

// For "a=1; tarnwick_session=ab" the first pass cuts off "a=1", the second drops the leading space
// and returns "ab". The first match wins when a name occurs twice, and a pair without "=" is
// passed over.
std::string CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    // The npos case needs its own branch: npos + 1 wraps to 0, so substr would return the whole
    // header again and the loop would not end.
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
  }
  return "";
}

// The initialisers of logins_ read options_, not the moved-from parameter, so options_ must stay
// declared before logins_. The check holds its own copy of the database path. Code mode passes an
// empty check, as its logins have no hash to compare.
Gate::Gate(GateOptions options)
    : options_(std::move(options)),
      token_(RandomHex(24)),
      code_(RandomHex(16)),
      logins_(options_.limits, options_.mode == GateMode::kPassword
                                   ? LoginStore::Check([db = options_.database](const std::string& name,
                                                                                const std::string& hash) {
                                       try {
                                         // A removed operator yields "", which differs from the
                                         // hash the login began with, so the login ends.
                                         return StoredHash(db, name) == hash;
                                       } catch (...) {
                                         // The database cannot be read just now: the login stands.
                                         return true;
                                       }
                                     })
                                   : LoginStore::Check()) {
  // Made now, so that the first unknown name does not take longer than a known one.
  if (options_.mode == GateMode::kPassword) (void)host::DummyPasswordHash();
}

// An Authorization header with a Bearer value settles the matter alone; another scheme, or nothing
// after the prefix, falls through to the cookie. The refusal is filled in only when nullopt is
// returned.
std::optional<Caller> Gate::Admit(const httplib::Request& req, bool change, Refusal& refused) {
  const std::string header = req.get_header_value("Authorization");
  static constexpr std::string_view kBearer = "Bearer ";
  if (std::string_view(header).substr(0, kBearer.size()) == kBearer && header.size() > kBearer.size()) {
    if (options_.mode == GateMode::kCode &&
        SameSecret(std::string_view(header).substr(kBearer.size()), token_))
      return Caller{options_.codeOperator, "", ""};
    // A wrong token is not made right by a cookie.
    refused = {401, "unauthorized",
               options_.mode == GateMode::kCode ? "the access token does not match"
                                                : "this workbench takes a login, not a token"};
    return std::nullopt;
  }
  const std::string id = CookieValue(req.get_header_value("Cookie"), kCookie);
  const std::optional<Login> login = id.empty() ? std::nullopt : logins_.Find(id);
  if (!login) {
    refused = {401, "unauthorized",
               id.empty() ? "the request carries no login (log in, or send Authorization: Bearer)"
                          : "the login has ended (logged out, idle too long, or too old): log in again"};
    return std::nullopt;
  }
  // A browser adds the cookie by itself, even to a request another site caused, so a change must
  // also prove knowledge of the csrf value. Bearer callers have returned above and need none.
  if (change && !SameSecret(req.get_header_value("X-CSRF-Token"), login->csrf)) {
    refused = {403, "forbidden", "the request carries no valid X-CSRF-Token"};
    return std::nullopt;
  }
  return Caller{login->operatorName, login->id, login->csrf};
}

// The longer of the two waits counts, rounded up to whole seconds: 1200 ms is reported as 2 s, so
// a client that waits as told does not come back early. Code mode passes an empty nameKey.
void Gate::Throttle(const std::string& nameKey, const std::string& addressKey) {
  auto wait = throttle_.RefusedFor(addressKey);
  if (!nameKey.empty()) wait = std::max(wait, throttle_.RefusedFor(nameKey));
  if (wait.count() > 0) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
    throw ApiError(429, "too many attempts",
                   "too many failed logins; try again in " + std::to_string(seconds) + " s")
        .WithRetryAfter(seconds);
  }
}

Login Gate::LogIn(const LoginRequest& request, const std::string& address) {
  if (options_.mode == GateMode::kCode) {
    if (!request.byCode)
      throw ApiError(400, "malformed request", "this workbench takes the code of its address");
    return LogInWithCode(request, address);
  }
  if (request.byCode)
    throw ApiError(400, "malformed request", "this workbench takes an operator's name and password");
  return LogInWithPassword(request, address);
}

Login Gate::LogInWithCode(const LoginRequest& request, const std::string& address) {
  const std::string addressKey = "address " + address;
  Throttle("", addressKey);
  {
    // Comparing and spending the code under one lock lets only one of two simultaneous requests
    // with the right code through.
    std::lock_guard lock(codeMutex_);
    if (!codeSpent_ && SameSecret(request.code, code_)) {
      codeSpent_ = true;
      return logins_.Start(options_.codeOperator, "");
    }
  }
  throttle_.Fail(addressKey);
  throw ApiError(
      401, "unauthorized",
      "the code is spent or wrong: open the address tarnwick serve printed (restart it for a new one)");
}

Login Gate::LogInWithPassword(const LoginRequest& request, const std::string& address) {
  // The prefixes keep names and addresses apart in the one throttle: an operator named like an
  // address does not share its count.
  const std::string nameKey = "operator " + request.operatorName, addressKey = "address " + address;
  Throttle(nameKey, addressKey);
  // A name that cannot be an operator's is checked like an unknown one: the answer is the same.
  const bool plausible = host::OperatorNameFault(request.operatorName).empty() &&
                         request.password.size() <= host::kLongestPassword;
  const std::string hash = plausible ? StoredHash(options_.database, request.operatorName) : std::string();
  bool right = false;
  {
    // Waits while four checks are running. The hash was read before this, so a database error
    // there holds no permit.
    checks_.acquire();
    try {
      const std::string password = request.password.substr(0, host::kLongestPassword);
      // The verification stands before the test for an empty hash on purpose: the other way round,
      // && would skip the slow work for unknown names. The second test keeps a match with the
      // dummy hash from counting as a login.
      right =
          host::VerifyPassword(hash.empty() ? host::DummyPasswordHash() : hash, password) && !hash.empty();
    } catch (...) {
      // Without this release a throwing check would keep its permit, and after four of them every
      // password login would wait forever.
      checks_.release();
      throw;
    }
    checks_.release();
  }
  if (!right) {
    throttle_.Fail(nameKey);
    throttle_.Fail(addressKey);
    throw ApiError(401, "unauthorized", WrongLogin());
  }
  // Only the name's failures are cleared. Those of the address stay, so logging in to one account
  // does not reset the count for guesses at others.
  throttle_.Forget(nameKey);
  return logins_.Start(request.operatorName, hash);
}

void Gate::LogOut(const std::string& loginId) {
  logins_.End(loginId);
}

std::string Gate::CookieOf(const Login& login) const {
  return std::string(kCookie) + "=" + login.id + "; HttpOnly; SameSite=Strict; Path=/" +
         (options_.secureCookie ? "; Secure" : "");
}

// Name and Path match those of CookieOf, so the browser replaces that cookie, and Max-Age=0 makes
// it drop it at once.
std::string Gate::EndingCookie() const {
  return std::string(kCookie) + "=; Max-Age=0; HttpOnly; SameSite=Strict; Path=/" +
         (options_.secureCookie ? "; Secure" : "");
}

}  // namespace tarnwick::workbench

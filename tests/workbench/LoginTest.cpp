// Logins over the API on both engines: in password mode (operators in the database) a cookie and a
// CSRF token, one answer for a wrong name and a wrong password, throttling, logout, sessions kept to
// their operator and the journal naming who saved; in code mode the one-time code and the token.
#include <gtest/gtest.h>

#include <chrono>

#include "WorkbenchFixture.h"
#include "host/Operators.h"
#include "workbench/Gate.h"

namespace tarnwick::workbench::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

class PasswordTest : public WorkbenchFixture {
 public:
  PasswordTest() { accounts_ = {{"ann", "ann's password"}, {"bob", "bob's password"}}; }
};
TARNWICK_ON_BOTH_ENGINES(PasswordTest);

// A request of a client of its own, with the headers given (and nothing else).
httplib::Result Bare(int port, const std::string& method, const std::string& path,
                     const httplib::Headers& headers, const std::string& body = "{}") {
  httplib::Client c("127.0.0.1", port);
  if (method == "GET") return c.Get(path.c_str(), headers);
  if (method == "DELETE") return c.Delete(path.c_str(), headers);
  return c.Post(path.c_str(), headers, body, "application/json");
}

TEST_P(PasswordTest, ALoginGivesACookieAndACsrfTokenThatEveryChangeNeeds) {
  ASSERT_TRUE(Server().PasswordMode());
  EXPECT_EQ(Server().Url(), "http://127.0.0.1:" + std::to_string(Port()) + "/") << "no secret in the address";
  Reply who = Call("GET", "/api/whoami");
  EXPECT_EQ(who.status, 401);
  EXPECT_EQ(who.body["mode"], "password");
  EXPECT_EQ(Call("GET", "/api/receipts").status, 401);

  const Reply login = LogIn("ann", "ann's password");
  ASSERT_EQ(login.status, 200) << login.body.dump();
  EXPECT_EQ(login.body["operator"], "ann");
  const std::string csrf = login.body["csrf"];
  EXPECT_GE(csrf.size(), 32u);
  const std::string cookie = login.headers.find("Set-Cookie")->second;
  for (const char* part : {"tarnwick_session=", "; HttpOnly", "; SameSite=Strict", "; Path=/"})
    EXPECT_NE(cookie.find(part), std::string::npos) << cookie;
  EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "plain HTTP on loopback";
  who = Call("GET", "/api/whoami");
  EXPECT_EQ(who.status, 200);
  EXPECT_EQ(who.body, (json{{"operator", "ann"}, {"csrf", csrf}, {"mode", "password"}}));

  const std::string id = CookieValue(cookie, "tarnwick_session");
  const httplib::Headers withCookie = {{"Cookie", "tarnwick_session=" + id}};
  // Reading needs the cookie only; a change needs the token too.
  auto list = Bare(Port(), "GET", "/api/receipts", withCookie);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
  for (const std::string& token : {std::string(), std::string("x"), csrf.substr(1), csrf + "0"}) {
    httplib::Headers h = withCookie;
    if (!token.empty()) h.emplace("X-CSRF-Token", token);
    auto r = Bare(Port(), "POST", "/api/receipts/1/open", h);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403) << "token '" << token << "'";
    EXPECT_EQ(json::parse(r->body)["detail"], "the request carries no valid X-CSRF-Token");
  }
  // The token of code mode is no way in here.
  auto bearer = Bare(Port(), "GET", "/api/receipts", {{"Authorization", "Bearer " + Server().Token()}});
  ASSERT_TRUE(bearer);
  EXPECT_EQ(bearer->status, 401);

  EXPECT_EQ(Post("/api/logout").status, 204);
  auto after = Bare(Port(), "GET", "/api/receipts", withCookie);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 401);
}

TEST_P(PasswordTest, AWrongNameAndAWrongPasswordAnswerAlikeInLikeTime) {
  // Four failures, within the five the address may make a minute.
  struct Answer {
    int status = 0;
    std::string body;
    double seconds = 0;
  };
  auto timed = [&](const std::string& name, const std::string& password) {
    const auto start = Clock::now();
    auto r = Bare(Port(), "POST", "/api/login", {}, json{{"operator", name}, {"password", password}}.dump());
    Answer a{r ? r->status : 0, r ? r->body : "",
             std::chrono::duration<double>(Clock::now() - start).count()};
    return a;
  };
  const Answer wrongPassword = timed("ann", "not it at all");
  const Answer unknownName = timed("nobody", "ann's password");
  const Answer wrongPassword2 = timed("bob", "not it either");
  const Answer unknownName2 = timed("carol", "bob's password");
  for (const Answer& a : {wrongPassword, unknownName, wrongPassword2, unknownName2}) {
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(a.body, wrongPassword.body) << "the same text for a wrong name and a wrong password";
  }
  const double known = std::min(wrongPassword.seconds, wrongPassword2.seconds);
  const double unknown = std::min(unknownName.seconds, unknownName2.seconds);
  // One Argon2id check here, the fastest of two.
  double check = 1e9;
  for (int i = 0; i < 2; ++i) {
    const auto start = Clock::now();
    EXPECT_FALSE(host::VerifyPassword(host::DummyPasswordHash(), "a wrong password"));
    check = std::min(check, std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::printf("  a wrong password %.1f ms, an unknown name %.1f ms, one check %.1f ms\n", known * 1e3,
              unknown * 1e3, check * 1e3);
  // Both answers ran a check: an unknown name that skipped it would answer in well under a millisecond,
  // a hundred times faster than a check. A loaded machine slows either by a few times.
  const double floor = std::min(check, known) / 5;
  EXPECT_GT(unknown, floor);
  EXPECT_GT(known, std::min(check, unknown) / 5);
}

TEST_P(PasswordTest, MoreThanFiveFailuresAMinuteAreRefusedPerNameAndPerAddress) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(LogIn("ann", "wrong password " + std::to_string(i)).status, 401) << i;
  const Reply refused = LogIn("ann", "ann's password");
  EXPECT_EQ(refused.status, 429) << "the right password too, while the name is throttled";
  const auto retry = refused.headers.find("Retry-After");
  ASSERT_NE(retry, refused.headers.end());
  EXPECT_GT(std::stoi(retry->second), 0);
  EXPECT_LE(std::stoi(retry->second), 60);
  // The address (127.0.0.1) has failed five times too: bob is refused from it as well.
  EXPECT_EQ(LogIn("bob", "bob's password").status, 429);
}

TEST_P(PasswordTest, EachOperatorHasTheirOwnSessionsAndTheJournalNamesWhoSaved) {
  ASSERT_EQ(LogIn("ann", "ann's password").status, 200);
  const std::string anns = Open(1);
  ASSERT_FALSE(anns.empty());
  httplib::Client bob("127.0.0.1", Port());
  auto login = bob.Post("/api/login", json{{"operator", "bob"}, {"password", "bob's password"}}.dump(),
                        "application/json");
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200);
  const httplib::Headers bobs = {
      {"Cookie",
       "tarnwick_session=" + CookieValue(login->get_header_value("Set-Cookie"), "tarnwick_session")},
      {"X-CSRF-Token", json::parse(login->body)["csrf"].get<std::string>()}};
  auto stolen = bob.Post(("/api/sessions/" + anns + "/save").c_str(), bobs, "{}", "application/json");
  ASSERT_TRUE(stolen);
  EXPECT_EQ(stolen->status, 404) << "another's session is as unknown";

  EXPECT_EQ(Post("/api/sessions/" + anns + "/spread").status, 200);
  EXPECT_EQ(Post("/api/sessions/" + anns + "/save").status, 200);
  auto open = bob.Post("/api/receipts/4/open", bobs, "{}", "application/json");
  ASSERT_TRUE(open);
  ASSERT_EQ(open->status, 201) << open->body;
  const std::string base = "/api/sessions/" + json::parse(open->body)["session"].get<std::string>();
  ASSERT_EQ(bob.Post((base + "/spread").c_str(), bobs, "{}", "application/json")->status, 200);
  auto saved = bob.Post((base + "/save").c_str(), bobs, "{}", "application/json");
  ASSERT_EQ(saved->status, 200) << saved->body;
  EXPECT_EQ(Scalar("SELECT count(*) FROM settlement_headers WHERE receipt_id = 1 AND operator = 'ann'"), 1);
  EXPECT_EQ(Scalar("SELECT count(*) FROM settlement_headers WHERE receipt_id = 4 AND operator = 'bob'"), 1);
}

class CodeTest : public WorkbenchFixture {
 public:
  CodeTest() { options_.operatorName = "desk-7"; }
};
TARNWICK_ON_BOTH_ENGINES(CodeTest);

TEST_P(CodeTest, TheAddressCodeIsTradedOnceAndTheTokenStaysForApiClients) {
  ASSERT_FALSE(Server().PasswordMode());
  EXPECT_EQ(Call("GET", "/api/whoami").body,
            (json{{"operator", "desk-7"}, {"csrf", nullptr}, {"mode", "code"}}));
  auto none = Bare(Port(), "GET", "/api/whoami", {});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 401);
  EXPECT_EQ(json::parse(none->body)["mode"], "code");
  EXPECT_EQ(Bare(Port(), "POST", "/api/login", {}, R"({"code":"0123"})")->status, 401);
  EXPECT_EQ(Bare(Port(), "POST", "/api/login", {}, R"({"operator":"a","password":"b"})")->status, 400);

  auto traded = Bare(Port(), "POST", "/api/login", {}, json{{"code", Server().Code()}}.dump());
  ASSERT_TRUE(traded);
  ASSERT_EQ(traded->status, 200) << traded->body;
  EXPECT_EQ(json::parse(traded->body)["operator"], "desk-7");
  auto again = Bare(Port(), "POST", "/api/login", {}, json{{"code", Server().Code()}}.dump());
  EXPECT_EQ(again->status, 401) << "a spent code";
  const httplib::Headers cookie = {
      {"Cookie",
       "tarnwick_session=" + CookieValue(traded->get_header_value("Set-Cookie"), "tarnwick_session")},
      {"X-CSRF-Token", json::parse(traded->body)["csrf"].get<std::string>()}};
  auto who = Bare(Port(), "GET", "/api/whoami", cookie);
  EXPECT_EQ(json::parse(who->body)["operator"], "desk-7");
  EXPECT_EQ(Bare(Port(), "POST", "/api/receipts/1/open", cookie)->status, 201);
  // The token works as before, and a wrong one is not rescued by a valid cookie.
  EXPECT_EQ(Call("GET", "/api/receipts").status, 200);
  httplib::Headers wrong = cookie;
  wrong.emplace("Authorization", "Bearer " + Token() + "0");
  EXPECT_EQ(Bare(Port(), "GET", "/api/receipts", wrong)->status, 401);
}

}  // namespace
}  // namespace tarnwick::workbench::testing

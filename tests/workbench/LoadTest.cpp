// A bounded load on the workbench: 20 sessions, each on its own connection and thread, tick and untick
// issue rows for 10 seconds (at most 20,000 calls each). Every call must answer 200 with ok; afterwards
// every item's totals in every session equal the sums over its rows, and the fee the sum of the items.
// The latency of a tick is printed as p50 and p99 (docs/performance.md quotes them).
// Then 20 operators, each logged in on a connection of their own, tick and save receipts (or release
// those settled meanwhile) for five seconds: every save is saved or refused (409), and the journal names each
// saver as often as their saves succeeded. The latencies of logins, ticks and saves are printed as p50 and
// p99.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "WorkbenchFixture.h"
#include "workbench/Gate.h"

namespace tarnwick::workbench::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kSessions = 20;
constexpr auto kDuration = std::chrono::seconds(10);
constexpr int kMaxCallsPerSession = 20000;

class LoadTest : public WorkbenchFixture {};
TARNWICK_ON_BOTH_ENGINES(LoadTest);

TEST_P(LoadTest, TwentySessionsTickAndUntickAndEveryItemStaysTheSumOfItsRows) {
  std::vector<std::string> sessions;
  for (int i = 0; i < kSessions; ++i) sessions.push_back(Open(1 + i % 8));
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<int> failures{0};
  std::atomic<int> retries{0};
  std::vector<std::string> firstFailure;
  const auto deadline = Clock::now() + kDuration;

  std::vector<std::thread> threads;
  for (int i = 0; i < kSessions; ++i) {
    threads.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", Port());
      client.set_bearer_token_auth(Token().c_str());
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      client.set_read_timeout(30, 0);
      const std::string base = "/api/sessions/" + sessions[static_cast<size_t>(i)];
      auto state = client.Get(base.c_str());
      if (!state || state->status != 200) {
        ++failures;
        return;
      }
      std::vector<int> rows;
      const json opened = json::parse(state->body);
      for (const json& r : opened["rows"]) rows.push_back(r["AutoID"]);
      std::map<int, bool> ticked;
      std::vector<double> mine;
      for (int n = 0; n < kMaxCallsPerSession && Clock::now() < deadline && !rows.empty(); ++n) {
        const int row = rows[static_cast<size_t>((n * 7 + i) % static_cast<int>(rows.size()))];
        const bool tick = !ticked[row];
        const auto start = Clock::now();
        const std::string path = base + "/rows/" + std::to_string(row);
        const std::string body = json{{"bselected", tick}}.dump();
        auto r = client.Post(path.c_str(), body, "application/json");
        if (!r) {
          // A connection the server closed as this request went out: sent again on a new one. A tick is
          // safe to repeat (a tick of a ticked row changes nothing); a second failure counts.
          ++retries;
          r = client.Post(path.c_str(), body, "application/json");
        }
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!r || r->status != 200 || !json::parse(r->body).value("ok", false)) {
          if (failures++ == 0) {
            std::lock_guard lock(mutex);
            firstFailure.push_back(r ? std::to_string(r->status) + " " + r->body
                                     : httplib::to_string(r.error()));
          }
          continue;
        }
        ticked[row] = tick;
      }
      std::lock_guard lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0) << (firstFailure.empty() ? "" : firstFailure.front());
  ASSERT_FALSE(latencies.empty());

  std::sort(latencies.begin(), latencies.end());
  auto percentile = [&](double p) {
    return latencies[std::min(latencies.size() - 1,
                              static_cast<size_t>(p * static_cast<double>(latencies.size())))];
  };
  std::printf(
      "load: %d sessions, %zu ticks and unticks in %lld s; latency p50 %.3f ms, p99 %.3f ms; %d sent again\n",
      kSessions, latencies.size(), static_cast<long long>(kDuration.count()), percentile(0.50),
      percentile(0.99), retries.load());

  for (const std::string& sid : sessions) {
    Reply state = Call("GET", "/api/sessions/" + sid, "");
    ASSERT_EQ(state.status, 200);
    std::map<int, std::pair<double, double>> sums;
    for (const json& r : state.body["rows"]) {
      const int item = r["itemindex"];
      if (item == 0) {
        EXPECT_DOUBLE_EQ(r["imsquantity"].get<double>(), 0) << "an unlinked row holds a quantity";
        continue;
      }
      sums[item].first += r["imsquantity"].get<double>();
      sums[item].second += r["imsprice"].get<double>();
    }
    double fee = 0;
    for (const json& m : state.body["materials"]) {
      const int index = m["index"];
      EXPECT_NEAR(m["isquantity"].get<double>(), sums[index].first, 1e-6) << sid << " item " << index;
      EXPECT_NEAR(m["ismoney"].get<double>(), sums[index].second, 1e-6) << sid << " item " << index;
      fee += m["ismoney"].get<double>();
    }
    EXPECT_NEAR(state.body["fee"].get<double>(), fee, 1e-6) << sid;
  }
}

// The pth quantile of the samples (sorted here).
double Quantile(std::vector<double>& samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[std::min(samples.size() - 1, static_cast<size_t>(p * static_cast<double>(samples.size())))];
}

constexpr int kOperators = 20;

class OperatorsLoadTest : public WorkbenchFixture {
 public:
  OperatorsLoadTest() {
    for (int i = 0; i < kOperators; ++i)
      accounts_.push_back({"operator-" + std::to_string(i), "password-of-" + std::to_string(i)});
  }
};
TARNWICK_ON_BOTH_ENGINES(OperatorsLoadTest);

TEST_P(OperatorsLoadTest, TwentyOperatorsTickAndSaveAndTheJournalNamesEachSaver) {
  struct Desk {
    std::vector<double> logins, ticks, saves;
    int saved = 0, refused = 0, failures = 0;
    std::string firstFailure;
  };
  std::vector<Desk> desks(kOperators);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  std::vector<std::thread> threads;
  for (int i = 0; i < kOperators; ++i) {
    threads.emplace_back([&, i] {
      Desk& d = desks[static_cast<size_t>(i)];
      auto fail = [&](const std::string& what) {
        if (d.failures++ == 0) d.firstFailure = what;
      };
      auto ms = [](Clock::time_point since) {
        return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
      };
      httplib::Client client("127.0.0.1", Port());
      client.set_read_timeout(30, 0);
      client.set_tcp_nodelay(true);
      const Account& me = accounts_[static_cast<size_t>(i)];
      auto start = Clock::now();
      auto login = client.Post("/api/login", json{{"operator", me.name}, {"password", me.password}}.dump(),
                               "application/json");
      d.logins.push_back(ms(start));
      if (!login || login->status != 200)
        return fail("login " + (login ? login->body : std::string("no answer")));
      const httplib::Headers headers = {
          {"Cookie",
           "tarnwick_session=" + CookieValue(login->get_header_value("Set-Cookie"), "tarnwick_session")},
          {"X-CSRF-Token", json::parse(login->body)["csrf"].get<std::string>()}};
      for (int round = 0; round < 200 && Clock::now() < deadline; ++round) {
        // A receipt settled already is released instead, so that saves keep finding work.
        const std::string receipt = "/api/receipts/" + std::to_string(1 + (i + round) % 8) + "/open";
        auto opened = client.Post(receipt.c_str(), headers, "{}", "application/json");
        if (opened && opened->status == 201 && json::parse(opened->body).value("settled", false)) {
          client.Delete(("/api/sessions/" + json::parse(opened->body)["session"].get<std::string>()).c_str(),
                        headers);
          opened = client.Post(receipt.c_str(), headers, R"({"reverse":true})", "application/json");
        }
        if (!opened || opened->status != 201) {
          fail("open " + (opened ? opened->body : std::string("no answer")));
          continue;
        }
        const json state = json::parse(opened->body);
        const std::string base = "/api/sessions/" + state["session"].get<std::string>();
        std::vector<int> rows;
        for (const json& r : state["rows"]) rows.push_back(r["AutoID"]);
        // Each row ticked off and on again: the allocation ends as it began.
        for (size_t n = 0; n < std::min<size_t>(rows.size(), 4) * 2; ++n) {
          start = Clock::now();
          auto r = client.Post((base + "/rows/" + std::to_string(rows[n / 2])).c_str(), headers,
                               json{{"bselected", n % 2 == 1}}.dump(), "application/json");
          d.ticks.push_back(ms(start));
          if (!r || r->status != 200) fail("tick " + (r ? r->body : std::string("no answer")));
        }
        start = Clock::now();
        auto saved = client.Post((base + "/save").c_str(), headers, "{}", "application/json");
        d.saves.push_back(ms(start));
        if (saved && saved->status == 200) {
          ++d.saved;
        } else if (saved && saved->status == 409) {
          ++d.refused;
          client.Delete(base.c_str(), headers);
        } else {
          fail("save " + (saved ? saved->body : std::string("no answer")));
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();

  std::vector<double> logins, ticks, saves;
  int saved = 0, refused = 0;
  for (int i = 0; i < kOperators; ++i) {
    const Desk& d = desks[static_cast<size_t>(i)];
    EXPECT_EQ(d.failures, 0) << accounts_[static_cast<size_t>(i)].name << ": " << d.firstFailure;
    logins.insert(logins.end(), d.logins.begin(), d.logins.end());
    ticks.insert(ticks.end(), d.ticks.begin(), d.ticks.end());
    saves.insert(saves.end(), d.saves.begin(), d.saves.end());
    saved += d.saved;
    refused += d.refused;
    // The journal names the operator once per save of theirs.
    EXPECT_EQ(Scalar("SELECT count(*) FROM settlement_headers WHERE operator = '" +
                     accounts_[static_cast<size_t>(i)].name + "'"),
              d.saved)
        << accounts_[static_cast<size_t>(i)].name;
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM settlement_headers"), saved) << "a header of nobody's save";
  EXPECT_GT(saved, 0);
  std::printf(
      "operators load: %d operators; logins p50 %.1f ms p99 %.1f ms; %zu ticks p50 %.2f ms p99 %.2f ms; %zu "
      "saves "
      "(%d saved, %d refused) p50 %.1f ms p99 %.1f ms\n",
      kOperators, Quantile(logins, 0.5), Quantile(logins, 0.99), ticks.size(), Quantile(ticks, 0.5),
      Quantile(ticks, 0.99), saves.size(), saved, refused, Quantile(saves, 0.5), Quantile(saves, 0.99));
  // Generous bounds: the figures are printed, not promised.
  EXPECT_LT(Quantile(ticks, 0.99), 5000);
  EXPECT_LT(Quantile(logins, 0.99), 10000);
}

}  // namespace
}  // namespace tarnwick::workbench::testing

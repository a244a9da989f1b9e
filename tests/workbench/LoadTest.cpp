// A bounded load on the workbench: 20 sessions, each on its own connection and thread, tick and untick
// issue rows for 10 seconds (at most 20,000 calls each). Every call must answer 200 with ok; afterwards
// every item's totals in every session equal the sums over its rows, and the fee the sum of the items.
// The latency of a tick is printed as p50 and p99 (docs/performance.md quotes them).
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

}  // namespace
}  // namespace tarnwick::workbench::testing

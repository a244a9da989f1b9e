// A thousand connections from 127.0.0.1 that send nothing, or trickle a request head a byte at a
// time, while an operator logs in and ticks: each call answers within a second. Built apart from
// tests_workbench so that its crowds do not run at the same time as each other.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "RawClient.h"
#include "WorkbenchFixture.h"

namespace tarnwick::workbench::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Makes room for the connections of a test in this process (both of their ends).
void RaiseOpenFiles(rlim_t wanted) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur >= wanted) return;
  ASSERT_GE(limit.rlim_max, wanted) << "the hard limit of open files is too low for this test";
  limit.rlim_cur = wanted;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

class CrowdTest : public WorkbenchFixture {
 public:
  CrowdTest() { accounts_ = {{"ann", "ann's password"}}; }

  // The nth call of a mix of logins (on a connection of their own) and ticks of the row: its status
  // and how long it took.
  std::pair<int, double> MixedCall(int n, const std::string& row) {
    const auto start = Clock::now();
    int status = 0;
    if (n % 4 == 0) {
      httplib::Client other("127.0.0.1", Port());
      other.set_read_timeout(5, 0);
      auto r = other.Post("/api/login", json{{"operator", "ann"}, {"password", "ann's password"}}.dump(),
                          "application/json");
      status = r ? r->status : 0;
    } else {
      status = Post(row, {{"bselected", n % 2 == 1}}).status;
    }
    return {status, std::chrono::duration<double>(Clock::now() - start).count()};
  }
  // The bound on a call beside the crowd: a second, or three times the slowest of the same calls
  // without it when this machine is busy enough to be slower than a third of that by itself.
  double Bound(const std::string& row) {
    double slowest = 0;
    for (int n = 0; n < 12; ++n) {
      const auto [status, seconds] = MixedCall(n, row);
      EXPECT_EQ(status, 200);
      slowest = std::max(slowest, seconds);
    }
    std::printf("  the slowest of 12 calls alone %.1f ms\n", slowest * 1e3);
    return std::max(1.0, 3 * slowest);
  }
};
// The connections are the same on either engine: the file's.
INSTANTIATE_TEST_SUITE_P(File, CrowdTest, ::testing::Values(Backend::kSqlite),
                         test_support::BackendParamName());

// 1,000 connections from 127.0.0.1 (half idle, half trickling a request head a byte at a time) held
// for about three seconds; meanwhile logins and ticks each answer within a second (Bound). With the default
// caps the server closes the crowd's oldest idle connections to make room; with caps above the crowd it holds
// all of them, each on its own thread.
TEST_P(CrowdTest, AThousandIdleOrTricklingConnectionsDelayNoLoginOrTick) {
  RaiseOpenFiles(4096);
  ASSERT_EQ(LogIn("ann", "ann's password").status, 200);
  const std::string sid = Open(1);
  const std::string row = "/api/sessions/" + sid + "/rows/1";
  const double bound = Bound(row);

  std::vector<int> crowd;
  for (int i = 0; i < 1000; ++i) {
    const int fd = Connect(Port());
    ASSERT_GE(fd, 0) << "connection " << i;
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    crowd.push_back(fd);
  }
  // The crowd is in: the server has taken every connection (and closed most to make room).
  const auto settle = Clock::now() + std::chrono::seconds(10);
  auto taken = [&] {
    const ConnectionCounts c = Server().Connections();
    return c.open + c.closedToMakeRoom + c.refused;
  };
  while (taken() < 1000 && Clock::now() < settle) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    const std::string head = "GET / HTTP/1.1\r\nHost: " + std::string("127.0.0.1") + "\r\nX-Slow: ";
    size_t at = 0;
    while (!done) {
      for (size_t i = 0; i < crowd.size(); i += 2)
        (void)::send(crowd[i], head.data() + at % head.size(), 1, MSG_NOSIGNAL);
      ++at;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  double slowest = 0;
  int answered = 0;
  const auto until = Clock::now() + std::chrono::seconds(3);
  for (int n = 0; Clock::now() < until; ++n) {
    const auto [status, seconds] = MixedCall(n, row);
    slowest = std::max(slowest, seconds);
    EXPECT_EQ(status, 200) << "call " << n;
    EXPECT_LT(seconds, bound) << "call " << n << (n % 4 == 0 ? ", a login" : ", a tick");
    ++answered;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  done = true;
  trickle.join();
  const ConnectionCounts counts = Server().Connections();
  std::printf(
      "  %d calls beside 1000 idle or trickling connections, the slowest %.1f ms; open %zu, closed to "
      "make room %zu, refused %zu\n",
      answered, slowest * 1e3, counts.open, counts.closedToMakeRoom, counts.refused);
  EXPECT_LE(counts.open, options_.connections.perAddress + 2);
  EXPECT_GT(counts.closedToMakeRoom, 0u);
  for (int fd : crowd) ::close(fd);
}

class WideCrowdTest : public CrowdTest {
 public:
  WideCrowdTest() {
    options_.connections.perAddress = 2000;
    options_.connections.total = 2000;
    // None of the crowd ends idle while the rest of it is taken.
    options_.connections.keepAlive = std::chrono::seconds(30);
  }
};
INSTANTIATE_TEST_SUITE_P(File, WideCrowdTest, ::testing::Values(Backend::kSqlite),
                         test_support::BackendParamName());

TEST_P(WideCrowdTest, AThousandIdleConnectionsHeldEachOnItsOwnThreadDelayNoLogin) {
  RaiseOpenFiles(4096);
  ASSERT_EQ(LogIn("ann", "ann's password").status, 200);
  const double bound = Bound("/api/sessions/" + Open(1) + "/rows/1");
  std::vector<int> crowd;
  for (int i = 0; i < 1000; ++i) {
    const int fd = Connect(Port());
    ASSERT_GE(fd, 0) << "connection " << i;
    crowd.push_back(fd);
  }
  // Every one of them is open on the server (given a moment to be accepted).
  const auto start = Clock::now();
  while (Server().Connections().open < 1000 && Clock::now() < start + std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const ConnectionCounts counts = Server().Connections();
  std::printf("  1000 connections taken in %.1f ms: open %zu, closed to make room %zu, refused %zu\n",
              std::chrono::duration<double>(Clock::now() - start).count() * 1e3, counts.open,
              counts.closedToMakeRoom, counts.refused);
  ASSERT_GE(Server().Connections().open, 1000u);
  double slowest = 0;
  for (int n = 0; n < 8; ++n) {
    const auto [status, seconds] = MixedCall(n, "/api/sessions/" + Open(1) + "/rows/1");
    EXPECT_EQ(status, 200);
    EXPECT_LT(seconds, bound) << "call " << n;
    slowest = std::max(slowest, seconds);
  }
  std::printf("  8 calls beside 1000 open connections, the slowest %.1f ms\n", slowest * 1e3);
  EXPECT_EQ(Server().Connections().closedToMakeRoom, 0u);
  for (int fd : crowd) ::close(fd);
}

}  // namespace
}  // namespace tarnwick::workbench::testing

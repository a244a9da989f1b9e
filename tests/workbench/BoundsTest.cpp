// The server's bounds from outside, as a client on 127.0.0.1 that does not keep to the rules would
// meet them: Host headers of another name, bodies beyond the limit in chunks, numbers beyond a double,
// a POST without a length, and a thousand idle or trickling connections while operators log in and
// tick. Over HTTPS: the same login, with a Secure cookie.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "SelfSignedCertificate.h"
#include "WorkbenchFixture.h"

namespace tarnwick::workbench::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A TCP connection to 127.0.0.1:port; -1 when it cannot be made.
int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// What arrives on fd within the time, up to the peer's end.
std::string ReceiveFor(int fd, std::chrono::milliseconds time) {
  std::string got;
  const auto until = Clock::now() + time;
  char buffer[65536];
  while (Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// The resident memory of this process in kB.
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

class BoundsTest : public WorkbenchFixture {
 public:
  BoundsTest() { options_.hosts = {"workbench.example"}; }

  std::string Host() const { return "127.0.0.1:" + std::to_string(Port()); }
  // One raw request on a connection of its own; the answer's first line and the rest.
  std::string RawRequest(const std::string& request,
                         std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    const int fd = Connect(Port());
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(SendAll(fd, request));
    ::shutdown(fd, SHUT_WR);
    std::string answer = ReceiveFor(fd, wait);
    ::close(fd);
    return answer;
  }
};
TARNWICK_ON_BOTH_ENGINES(BoundsTest);

TEST_P(BoundsTest, AHostHeaderOfAnotherNameIsMisdirected) {
  struct Case {
    std::string host;
    int status;
  } cases[] = {
      {Host(), 200},
      {"workbench.example", 200},
      {"WorkBench.Example:" + std::to_string(Port()), 200},
      {"evil.example.com", 421},
      {"evil.example.com:" + std::to_string(Port()), 421},
      {"127.0.0.1", 421},  // without the port
      {"127.0.0.1:1", 421},
      {"localhost:" + std::to_string(Port()), 421},
      {"", 421},
  };
  for (const Case& c : cases) {
    for (const char* path : {"/", "/api/receipts"}) {
      httplib::Client client("127.0.0.1", Port());
      httplib::Headers h = {{"Host", c.host}, {"Authorization", "Bearer " + Token()}};
      auto r = client.Get(path, h);
      ASSERT_TRUE(r) << c.host;
      EXPECT_EQ(r->status, c.status) << "Host: " << c.host << " " << path;
      if (c.status == 421) {
        EXPECT_EQ(json::parse(r->body)["error"], "misdirected request");
      }
    }
  }
}

TEST_P(BoundsTest, AChunkedBodyBeyondTheLimitIsRefusedWithoutBeingKept) {
  const std::string sid = Open(1);
  const long before = ResidentKb();
  const int fd = Connect(Port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, "POST /api/sessions/" + sid + "/check HTTP/1.1\r\nHost: " + Host() +
                              "\r\nAuthorization: Bearer " + Token() +
                              "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"));
  // 300 MB in chunks of 64 kB, sent until the server stops reading.
  const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
  size_t sent = 0;
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  const auto until = Clock::now() + std::chrono::seconds(20);
  std::string answer;
  while (sent < (300u << 20) && Clock::now() < until && answer.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<size_t>(n);
    if (n < 0 && errno != EAGAIN) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, n > 0 ? 0 : 20) > 0) {
      char buffer[4096];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      answer.append(buffer, static_cast<size_t>(got));
    }
  }
  ::fcntl(fd, F_SETFL, 0);
  answer += ReceiveFor(fd, std::chrono::milliseconds(500));
  ::close(fd);
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 413") << answer.substr(0, 200);
  EXPECT_LT(sent, 100u << 20) << "the server read on after the limit";
  const long grown = ResidentKb() - before;
  std::printf("  sent %zu MB before the refusal; the process grew by %ld kB\n", sent >> 20, grown);
  EXPECT_LT(grown, 64 * 1024);
  // The session is still there.
  EXPECT_EQ(Post("/api/sessions/" + sid + "/check").status, 200);
}

TEST_P(BoundsTest, NumbersBeyondADoubleAndBodiesWithoutALength) {
  const std::string sid = Open(1);
  for (const std::string& body :
       {std::string(R"({"imsquantity":1e999})"), std::string(R"({"imsquantity":-1e999})")}) {
    const Reply r = Call("POST", "/api/sessions/" + sid + "/rows/1", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.body["error"], "malformed JSON") << body;
  }
  EXPECT_EQ(Call("POST", "/api/receipts/1/open", R"({"tolerance":1e999})").status, 400);
  const Reply decimals = Post("/api/receipts/1/open", {{"decimals", 7}});
  EXPECT_EQ(decimals.status, 400);
  EXPECT_EQ(decimals.body["error"], "bad decimals");
  EXPECT_EQ(Post("/api/receipts/1/open", {{"decimals", 6}}).status, 201);

  // No Content-Length and no chunks: no body, which is {}; answered at once.
  const auto start = Clock::now();
  const std::string answer =
      RawRequest("POST /api/sessions/" + sid + "/check HTTP/1.1\r\nHost: " + Host() +
                 "\r\nAuthorization: Bearer " + Token() + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  // A declared length beyond the limit, and one that is no number.
  EXPECT_EQ(
      RawRequest("POST /api/sessions/" + sid + "/check HTTP/1.1\r\nHost: " + Host() +
                 "\r\nAuthorization: Bearer " + Token() + "\r\nContent-Length: 99999999999999999999\r\n\r\n")
          .substr(0, 12),
      "HTTP/1.1 413");
}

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
};
TARNWICK_ON_BOTH_ENGINES(CrowdTest);

// 1,000 connections from 127.0.0.1 (half idle, half trickling a request head a byte at a time) held
// for about three seconds; meanwhile logins and ticks on connections of their own each answer within
// a second. With the default caps the server closes the crowd's oldest idle connections to make room;
// with caps above the crowd it holds all of them, each on its own thread.
TEST_P(CrowdTest, AThousandIdleOrTricklingConnectionsDelayNoLoginOrTick) {
  RaiseOpenFiles(4096);
  ASSERT_EQ(LogIn("ann", "ann's password").status, 200);
  const std::string sid = Open(1);
  const std::string row = "/api/sessions/" + sid + "/rows/1";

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
    const auto start = Clock::now();
    httplib::Client other("127.0.0.1", Port());
    other.set_read_timeout(5, 0);
    int status = 0;
    if (n % 4 == 0) {
      auto r = other.Post("/api/login", json{{"operator", "ann"}, {"password", "ann's password"}}.dump(),
                          "application/json");
      status = r ? r->status : 0;
    } else {
      const Reply r = Post(row, {{"bselected", n % 2 == 1}});
      status = r.status;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    slowest = std::max(slowest, seconds);
    EXPECT_EQ(status, 200) << "call " << n;
    EXPECT_LT(seconds, 1.0) << "call " << n;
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
  }
};
TARNWICK_ON_BOTH_ENGINES(WideCrowdTest);

TEST_P(WideCrowdTest, AThousandIdleConnectionsHeldEachOnItsOwnThreadDelayNoLogin) {
  RaiseOpenFiles(4096);
  std::vector<int> crowd;
  for (int i = 0; i < 1000; ++i) {
    const int fd = Connect(Port());
    ASSERT_GE(fd, 0) << "connection " << i;
    crowd.push_back(fd);
  }
  // Every one of them is open on the server (given a moment to be accepted).
  const auto settle = Clock::now() + std::chrono::seconds(5);
  while (Server().Connections().open < 1000 && Clock::now() < settle)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(Server().Connections().open, 1000u);
  for (int n = 0; n < 4; ++n) {
    const auto start = Clock::now();
    const Reply login = LogIn("ann", "ann's password");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(login.status, 200);
    EXPECT_LT(seconds, 1.0) << "login " << n;
  }
  EXPECT_EQ(Server().Connections().closedToMakeRoom, 0u);
  for (int fd : crowd) ::close(fd);
}

class TlsTest : public WorkbenchFixture {
 public:
  TlsTest() {
    accounts_ = {{"ann", "ann's password"}};
    options_.tlsCert = certificate_.Certificate();
    options_.tlsKey = certificate_.Key();
  }
  SelfSignedCertificate certificate_;
};
TARNWICK_ON_BOTH_ENGINES(TlsTest);

TEST_P(TlsTest, HttpsServesTheLoginWithASecureCookie) {
  ASSERT_TRUE(Server().Tls());
  EXPECT_EQ(Server().Url(), "https://127.0.0.1:" + std::to_string(Port()) + "/");
  const Reply login = LogIn("ann", "ann's password");
  ASSERT_EQ(login.status, 200) << login.body.dump();
  EXPECT_NE(login.headers.find("Set-Cookie")->second.find("; Secure"), std::string::npos);
  EXPECT_EQ(Call("GET", "/api/whoami").body["operator"], "ann");
  const std::string sid = Open(1);
  EXPECT_EQ(Post("/api/sessions/" + sid + "/rows/1", {{"bselected", true}}).status, 200);
  // Plain HTTP to the port gets no answer of the workbench.
  httplib::Client plain("127.0.0.1", Port());
  plain.set_read_timeout(3, 0);
  auto r = plain.Get("/api/whoami");
  EXPECT_TRUE(!r || r->status >= 400);
  // A client that does not trust the certificate is not served.
  httplib::Client untrusting(Server().Origin());
  untrusting.enable_server_certificate_verification(true);
  untrusting.set_ca_cert_path("/nonexistent");
  EXPECT_FALSE(untrusting.Get("/"));
}

}  // namespace
}  // namespace tarnwick::workbench::testing

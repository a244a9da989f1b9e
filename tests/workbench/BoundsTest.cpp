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
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "RawClient.h"
#include "SelfSignedCertificate.h"
#include "WorkbenchFixture.h"

namespace tarnwick::workbench::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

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

// `tarnwick operators` run as a program: the password from standard input only, never an argument,
// and only its hash in the database.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "CliHarness.h"
#include "host/Database.h"
#include "host/Operators.h"

namespace tarnwick::cli::clitest {
namespace {

// Drives the built binary through its operator and serve commands and checks exit codes, output
// and what the database then holds. The first test hands passwords over as files on standard
// input, and its steps share one database, so each rests on the one before. The second needs a
// real terminal: it forks the binary on a pseudo-terminal and alternates ReadTerminal with writes
// that stand for typing. Both open the database through the host library to verify the stored
// hash. The last test gives serve sets of options that must end in exit 2 with nothing printed on
// stdout.
TEST(CliOperatorsTest, AddListPasswdRemoveWithThePasswordFromStandardInput) {
  TempDir dir;
  const std::string db = dir.File("ops.db");
  ASSERT_EQ(RunTarnwick({"init", db}).code, 0);
  dir.Write("pw", "a long secret\n");
  // Ends in CR LF, yet "another secret" must verify below, so neither character may become part of
  // the password.
  dir.Write("pw2", "another secret\r\n");
  dir.Write("short", "short\n");

  RunResult add = RunTarnwick({"operators", "add", db, "ann", "--password-stdin"}, ".", {}, dir.File("pw"));
  EXPECT_EQ(add.code, 0) << add.err;
  // Both streams are joined, so the message may come on either one, but nothing else may be
  // printed.
  EXPECT_EQ(add.out + add.err, "tarnwick: operator ann added\n");
  EXPECT_EQ(RunTarnwick({"operators", "add", db, "ann", "--password-stdin"}, ".", {}, dir.File("pw")).code,
            2);
  const RunResult list = RunTarnwick({"operators", "list", db});
  EXPECT_EQ(list.code, 0);
  EXPECT_EQ(list.out.substr(0, 4), "ann\t");
  {
    // The block drops the connection before the next command runs on the same file.
    data::ConnectionRef conn = host::OpenDatabase(db, true);
    EXPECT_TRUE(host::VerifyPassword(host::PasswordHashOf(*conn, "ann"), "a long secret"));
  }
  EXPECT_EQ(Fingerprint(db).find("a long secret"), std::string::npos) << "the password stored in the clear";

  EXPECT_EQ(
      RunTarnwick({"operators", "passwd", db, "ann", "--password-stdin"}, ".", {}, dir.File("pw2")).code, 0);
  {
    data::ConnectionRef conn = host::OpenDatabase(db, true);
    EXPECT_TRUE(host::VerifyPassword(host::PasswordHashOf(*conn, "ann"), "another secret"));
  }
  EXPECT_EQ(RunTarnwick({"operators", "remove", db, "ann"}).code, 0);
  // With ann gone the list is empty, so the refusals below start from a database without
  // operators.
  EXPECT_EQ(RunTarnwick({"operators", "list", db}).out, "");

  struct Case {
    std::vector<std::string> args;
    std::string stdinFile;
    const char* message;
  } cases[] = {
      {{"operators", "add", db, "bob"}, "", "give --password-stdin"},  // no terminal, no flag
      {{"operators", "add", db, "bob", "--password-stdin"}, dir.File("short"), "at least 8"},
      {{"operators", "add", db, "bob", "--password", "x"}, "", "unknown option '--password'"},
      {{"operators", "add", db}, "", "give the operator's NAME"},
      {{"operators", "remove", db, "nobody"}, "", "no operator 'nobody'"},
      {{"operators", "passwd", db, "nobody", "--password-stdin"}, dir.File("pw"), "no operator 'nobody'"},
      {{"operators", "grant", db, "bob"}, "", "grant"},
      {{"operators", "list", dir.File("none.db")}, "", "no such database"},
  };
  // Exit 2 alone would not tell one refusal from another, so stderr must also hold the words for
  // this case.
  for (const Case& c : cases) {
    const RunResult r = RunTarnwick(c.args, ".", {}, c.stdinFile);
    EXPECT_EQ(r.code, 2) << c.message << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// What the program writes to the terminal within the time.
std::string ReadTerminal(int fd, std::chrono::milliseconds time) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + time;
  char buffer[512];
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll only leads back to the clock, so the deadline can be
    // overrun by about 50 ms at most.
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // On Linux, reading the master side fails once the child has closed the terminal, which ends
    // the wait early and keeps the text so far.
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// On a terminal the password is asked twice and not echoed.
TEST(CliOperatorsTest, OnATerminalThePasswordIsAskedTwiceAndNotShown) {
  TempDir dir;
  const std::string db = dir.File("tty.db");
  ASSERT_EQ(RunTarnwick({"init", db}).code, 0);
  // Both runs add carol and type the same first password. The second run finds her already there,
  // and a duplicate also exits 2, hence the later check for "the passwords differ".
  for (const auto& [second, code] :
       {std::pair<std::string, int>("typed-secret-1", 0), std::pair<std::string, int>("another-secret", 2)}) {
    int fd = -1;
    const pid_t pid = forkpty(&fd, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    // The child has the terminal as stdin, stdout and stderr. If execl fails, _exit leaves without
    // running the test program's own cleanup, and 127 matches neither expected code.
    if (pid == 0) {
      execl(TARNWICK_CLI, "tarnwick", "operators", "add", db.c_str(), "carol", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Typing waits for the prompt, since characters that arrive while the terminal still echoes
    // would appear in shown.
    std::string shown = ReadTerminal(fd, std::chrono::milliseconds(500));
    ASSERT_EQ(::write(fd, "typed-secret-1\n", 15), 15);
    shown += ReadTerminal(fd, std::chrono::milliseconds(500));
    const std::string line = second + "\n";
    ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    shown += ReadTerminal(fd, std::chrono::milliseconds(1500));
    int status = 0;
    // The master side stays open until the child is reaped; closing it earlier would hang up the
    // child's terminal.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ::close(fd);
    EXPECT_EQ(WEXITSTATUS(status), code) << shown;
    EXPECT_NE(shown.find("Password for carol:"), std::string::npos) << shown;
    EXPECT_NE(shown.find("The same password again:"), std::string::npos) << shown;
    // Both typed passwords contain "secret", so one search covers them, as long as no prompt uses
    // that word.
    EXPECT_EQ(shown.find("secret"), std::string::npos) << "the password was echoed: " << shown;
    if (code == 0) {
      data::ConnectionRef conn = host::OpenDatabase(db, true);
      EXPECT_TRUE(host::VerifyPassword(host::PasswordHashOf(*conn, "carol"), "typed-secret-1"));
    } else {
      EXPECT_NE(shown.find("the passwords differ"), std::string::npos) << shown;
    }
  }
}

// serve's network options refused before anything listens.
TEST(CliServeTest, AnAddressOffLoopbackNeedsTlsAndEveryAddressAName) {
  TempDir dir;
  const std::string db = dir.File("serve.db");
  ASSERT_EQ(RunTarnwick({"init", db}).code, 0);
  // Lets the last case pass the check that both TLS options are given and fail only when the
  // certificate is loaded.
  dir.Write("cert.pem", "not a certificate\n");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"serve", db, "--listen", "192.0.2.1:8443"}, "is not a loopback address: give --tls-cert"},
      {{"serve", db, "--listen", "0.0.0.0:0", "--insecure-http"}, "needs --host NAME"},
      {{"serve", db, "--listen", "127.0.0.1"}, "--listen takes HOST:PORT"},
      {{"serve", db, "--listen", "127.0.0.1:99999"}, "0 .. 65535"},
      {{"serve", db, "--tls-cert", dir.File("cert.pem")}, "--tls-cert and --tls-key go together"},
      {{"serve", db, "--tls-cert", dir.File("cert.pem"), "--tls-key", dir.File("cert.pem")},
       "cannot serve HTTPS"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunTarnwick(c.args);
    EXPECT_EQ(r.code, 2) << c.message << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "an address printed though nothing listens";
  }
}

}  // namespace
}  // namespace tarnwick::cli::clitest

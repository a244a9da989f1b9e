// A run that cannot finish as asked: a report that stdout no longer takes, and SIGINT or SIGTERM in the
// middle of an apply. Each stops at a receipt's end, says so on stderr with what was applied, and exits
// non-zero; the journal holds exactly the receipts reported applied.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CliHarness.h"

namespace tarnwick::cli::clitest {
namespace {

std::string ReadText(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// Runs the binary with stdout on /dev/full; stderr as text.
RunResult RunToFullDisk(const std::vector<std::string>& args, const TempDir& dir) {
  std::string command =
      std::string("env -u TARNWICK_LANG -u LC_ALL -u LC_MESSAGES -u LANG '") + TARNWICK_CLI + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " >/dev/full 2>'" + dir.File("err.txt") + "' </dev/null";
  const int status = std::system(command.c_str());
  RunResult r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = ReadText(dir.File("err.txt"));
  return r;
}

int CountOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

TEST(CliOutputFailure, AFullStdoutIsSaidOnStderrAndExitsThree) {
  const TempDir dir;
  const std::string db = dir.File("shop.db");
  ASSERT_EQ(RunTarnwick({"init", db, "--demo", "-q"}).code, 0);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {{"settle", db, "--receipt", "1", "--apply"},
       {"the report is incomplete", "applied: 1 (1 of 1 receipt)."}},
      {{"settle", db, "--format", "json"},
       {"the run stopped before its next receipt",
        "previewed: none (1 of 8 receipts); receipt 2 and the 6 after it were not run."}},
      {{"settle", db, "--apply", "--jobs", "3", "--format", "csv"},
       {"the report is incomplete", " of 8 receipts)"}},
      {{"--version"}, {}},
      {{"messages"}, {}},
      {{"help", "settle"}, {}},
  };
  for (const Case& c : cases) {
    const RunResult r = RunToFullDisk(c.args, dir);
    EXPECT_EQ(r.code, 3) << c.args[0] << ": " << r.err;
    EXPECT_EQ(CountOf(r.err, "tarnwick: write failure on standard output: No space left on device"), 1)
        << c.args[0] << ": " << r.err;
    for (const std::string& s : c.said) EXPECT_NE(r.err.find(s), std::string::npos) << s << " in " << r.err;
  }
  // The receipt applied although its report was lost stays applied, and the summary named it.
  EXPECT_EQ(QueryNumber(db, "SELECT count(*) FROM settlement_headers WHERE receipt_id = 1"), 1);
}

TEST(CliOutputFailure, ADiskThatTakesNoByteMoreIsAFailureNotBadUsage) {
  const TempDir dir;
  const std::string db = dir.File("shop.db");
  ASSERT_EQ(RunTarnwick({"init", db, "--demo", "-q"}).code, 0);
  std::filesystem::remove(db + "-wal");
  std::filesystem::remove(db + "-shm");
  // No file may grow (as on a full disk): opening the database cannot make its write-ahead files.
  // stderr through a pipe, which the limit does not bound.
  const std::string command = "set -o pipefail; (trap '' XFSZ; ulimit -f 0; exec '" +
                              std::string(TARNWICK_CLI) + "' settle '" + db +
                              "' --apply) 2>&1 >/dev/null | cat >'" + dir.File("err.txt") + "'";
  const int status = std::system(("bash -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  const std::string err = ReadText(dir.File("err.txt"));
  EXPECT_NE(err.find("cannot open the database"), std::string::npos) << err;
  EXPECT_NE(err.find("disk I/O error"), std::string::npos) << err;
}

TEST(CliOutputFailure, AReaderThatGoesAwayStopsAnApplyWithItsSummary) {
  const TempDir dir;
  const std::string db = dir.File("big.db");
  ASSERT_EQ(RunTarnwick({"init", db, "--demo", "--scale", "150", "-q"}).code, 0);
  // head takes the first bytes and goes: the report no longer fits a pipe without a reader.
  const std::string command = "set -o pipefail; '" + std::string(TARNWICK_CLI) + "' settle '" + db +
                              "' --apply --format json 2>'" + dir.File("err.txt") +
                              "' | head -c 100 >/dev/null";
  const int status = std::system(("bash -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 3);
  const std::string err = ReadText(dir.File("err.txt"));
  EXPECT_NE(
      err.find("write failure on standard output: Broken pipe; the report is incomplete; the run stopped"),
      std::string::npos)
      << err;
  // The summary names every receipt applied, and the journal holds exactly those.
  const size_t at = err.find("tarnwick: applied: ");
  ASSERT_NE(at, std::string::npos) << err;
  const std::string list = err.substr(at, err.find(" (", at) - at);
  const int named = list.find_first_of("0123456789") == std::string::npos ? 0 : CountOf(list, ", ") + 1;
  EXPECT_GT(named, 0) << err;
  EXPECT_EQ(QueryNumber(db, "SELECT count(*) FROM settlement_headers"), named);
}

struct Child {
  pid_t pid = -1;
  int out = -1;
};

// Starts the binary with stdout on a pipe and stderr into errPath.
Child Start(const std::vector<std::string>& args, const std::string& errPath) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, STDERR_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> argv{const_cast<char*>(TARNWICK_CLI)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TARNWICK_CLI, argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  return {pid, pipeFds[0]};
}

TEST(CliStop, ASignalStopsTheApplyAtAReceiptsEndAndReportsEveryAppliedReceipt) {
  const TempDir dir;
  const std::string db = dir.File("big.db");
  ASSERT_EQ(RunTarnwick({"init", db, "--demo", "--scale", "150", "-q"}).code, 0);
  const double receipts = QueryNumber(db, "SELECT count(*) FROM om_receipts");
  struct Case {
    int signal;
    const char* name;
    const char* jobs;
    const char* reverse;
  };
  // The same database throughout: the reversal releases what the settlements before it applied.
  const Case cases[] = {{SIGINT, "SIGINT", "1", ""},
                        {SIGTERM, "SIGTERM", "4", ""},
                        {SIGINT, "SIGINT", "3", "--reverse"},
                        {SIGTERM, "SIGTERM", "1", "--reverse"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " jobs " + c.jobs + " " + c.reverse);
    const double headersBefore = QueryNumber(db, "SELECT count(*) FROM settlement_headers");
    std::vector<std::string> args{"settle", db, "--apply", "--format", "json", "--jobs", c.jobs};
    if (*c.reverse) args.emplace_back(c.reverse);
    const Child child = Start(args, dir.File("err.txt"));
    ASSERT_GT(child.pid, 0);
    std::string out;
    bool sent = false;
    char buffer[65536];
    for (ssize_t n; (n = read(child.out, buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      out.append(buffer, static_cast<size_t>(n));
      // Once a few receipts are reported, well before the end.
      if (!sent && CountOf(out, "\n") >= 20) {
        kill(child.pid, c.signal);
        sent = true;
      }
    }
    close(child.out);
    int status = 0;
    waitpid(child.pid, &status, 0);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
    const std::string said = ReadText(dir.File("err.txt"));
    EXPECT_NE(said.find(std::string("tarnwick: stopped by ") + c.name + " before the next receipt."),
              std::string::npos)
        << said;
    const int reported = CountOf(out, "\n");
    const int applied = CountOf(out, "\"applied\":true");
    EXPECT_LT(reported, receipts);
    EXPECT_NE(said.find(" (" + std::to_string(reported) + " of " +
                        std::to_string(static_cast<int>(receipts)) + " receipts)"),
              std::string::npos)
        << said;
    // Every header the run committed is one receipt it reported applied, and the reverse.
    EXPECT_EQ(QueryNumber(db, "SELECT count(*) FROM settlement_headers") - headersBefore, applied);
  }
}

}  // namespace
}  // namespace tarnwick::cli::clitest

// tarnwick: the command-line host of the settlement component.
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/FdOutput.h"
#include "cli/TextWidth.h"
#include "host/UsageError.h"
#include "platform/automation/Error.h"

namespace {

// The program's exit code once its output is written: a report or message that could not be written
// is a failure (3), said on stderr where stderr still takes it.
int Checked(int code, tarnwick::cli::FdOutput& out, tarnwick::cli::FdOutput& err) {
  std::cout.flush();
  if (out.Failed() && !out.Reported()) {
    std::cerr << "tarnwick: " << out.Failure() << '\n';
    out.MarkReported();
  }
  std::cerr.flush();
  if ((out.Failed() || err.Failed()) && (code == 0 || code == 1)) return 3;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  tarnwick::cli::FdOutput out(STDOUT_FILENO, "standard output");
  tarnwick::cli::FdOutput err(STDERR_FILENO, "standard error");
  std::streambuf* const stdoutBuffer = std::cout.rdbuf(&out);
  std::streambuf* const stderrBuffer = std::cerr.rdbuf(&err);
  // Messages may quote the operator's input or the database's; they reach a terminal only through
  // TerminalSafe.
  const auto fail = [&](const std::string& message, int code = 2) {
    std::cout.flush();
    std::cerr << "tarnwick: " << tarnwick::cli::TerminalSafe(message) << '\n';
    return Checked(code, out, err);
  };
  int code = 2;
  try {
    code = Checked(
        tarnwick::cli::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr),
        out, err);
  } catch (const tarnwick::host::UsageError& e) {
    code = fail(e.what());
  } catch (const tarnwick::automation::Error& e) {
    // A database that fails (a full disk, an I/O error) before anything ran: 3, as when it fails later.
    if (e.number() == tarnwick::automation::errc::kDatabaseFailure)
      code = fail(e.description(), 3);
    else
      code = fail(e.description() + " (error " + std::to_string(e.number()) + ", " + e.source() + ")");
  } catch (const std::exception& e) {
    code = fail(e.what());
  }
  std::cout.rdbuf(stdoutBuffer);
  std::cerr.rdbuf(stderrBuffer);
  return code;
}

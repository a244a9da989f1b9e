// tarnwick: the command-line host of the settlement component.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/TextWidth.h"
#include "host/UsageError.h"
#include "platform/automation/Error.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Messages may quote the operator's input or the database's; they reach a terminal only through
  // TerminalSafe.
  const auto fail = [](const std::string& message) {
    std::cout.flush();
    std::cerr << "tarnwick: " << tarnwick::cli::TerminalSafe(message) << '\n';
    return 2;
  };
  try {
    const int code = tarnwick::cli::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                                   std::cerr);
    std::cout.flush();
    return code;
  } catch (const tarnwick::host::UsageError& e) {
    return fail(e.what());
  } catch (const tarnwick::automation::Error& e) {
    return fail(e.description() + " (error " + std::to_string(e.number()) + ", " + e.source() + ")");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

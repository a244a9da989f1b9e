// tarnwick: the command-line host of the settlement component.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "host/UsageError.h"
#include "platform/automation/Error.h"

namespace {

using namespace tarnwick::cli;
namespace host = tarnwick::host;

int Dispatch(const Args& words) {
  if (words.empty()) {
    std::cerr << UsageText();
    return 2;
  }
  const std::string& command = words.front();
  const Args rest(words.begin() + 1, words.end());
  if (command == "init") return RunInit(rest, std::cout, std::cerr);
  if (command == "import") return RunImport(rest, std::cout, std::cerr);
  if (command == "settle") return RunSettle(rest, std::cout, std::cerr);
  if (command == "show") return RunShow(rest, std::cout, std::cerr);
  if (command == "messages") return RunMessages(rest, std::cout, std::cerr);
  if (command == "demo") return RunDemo(rest, std::cout, std::cerr);
  if (command == "serve") return RunServe(rest, std::cout, std::cerr);
  if (command == "help" || command == "--help" || command == "-h") {
    std::cout << UsageText();
    return 0;
  }
  throw host::UsageError("unknown command '" + command +
                         "'; the commands are init, import, settle, show, messages, demo, serve");
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  try {
    const int code = Dispatch(Args(argv + 1, argv + argc));
    std::cout.flush();
    return code;
  } catch (const host::UsageError& e) {
    std::cout.flush();
    std::cerr << "tarnwick: " << e.what() << '\n';
    return 2;
  } catch (const tarnwick::automation::Error& e) {
    std::cout.flush();
    std::cerr << "tarnwick: " << e.description() << " (error " << e.number() << ", " << e.source() << ")\n";
    return 2;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "tarnwick: " << e.what() << '\n';
    return 2;
  }
}

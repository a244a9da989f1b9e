#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "cli/Commands.h"
#include "host/Database.h"
#include "cli/Options.h"
#include "host/UsageError.h"
#include "workbench/WorkbenchServer.h"

namespace tarnwick::cli {
namespace {

constexpr OptionSpec kOptions[] = {
    {"port", true}, {"bind", true}, {"idle-minutes", true}, {"lang", true}, {"operator", true}};

// The operator the journal names when --operator does not: the login name.
std::string LoginName() {
  if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') return user;
  if (const char* name = getlogin(); name != nullptr) return name;
  return "workbench";
}

}  // namespace

int RunServe(const Args& words, std::ostream& out, std::ostream& err) {
  const ParsedArgs args = ParseArgs("serve", words, kOptions);
  RequirePositional(args, "serve", 1, 1, "serve DB [--port N] [--bind ADDR] [--idle-minutes N] [--lang L] [--operator NAME]");
  workbench::ServerOptions options;
  options.database = args.positional[0];
  options.port = static_cast<int>(args.Int("port", 0, 65535, 0));
  options.bind = args.Value("bind", "127.0.0.1");
  options.idle = std::chrono::minutes(args.Int("idle-minutes", 1, 24 * 60, 30));
  static constexpr std::string_view kLangs[] = {"zh-CN", "en-US"};
  options.language = args.Choice("lang", kLangs, "zh-CN");
  options.operatorName = args.Value("operator", LoginName());
  // The database must exist; opening it here names a wrong path before anything listens.
  (void)host::OpenDatabase(options.database, true);

  // SIGINT and SIGTERM are taken by one thread, which stops the server; every other thread (the
  // request pool, the sessions) starts with them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  workbench::WorkbenchServer server(options);
  try {
    server.Bind();
  } catch (const std::runtime_error& e) {
    throw host::UsageError(std::string("serve: ") + e.what());
  }
  if (options.bind != "127.0.0.1" && options.bind != "localhost" && options.bind != "::1")
    err << "tarnwick: serving on " << options.bind << ": anyone who can reach it and has the token can settle\n";
  // The one line that carries the token, for the operator to open.
  out << server.Url() << std::endl;
  err << "tarnwick: workbench on " << options.database << "; sessions idle for " << args.Int("idle-minutes", 1, 24 * 60, 30)
      << " minutes are discarded; Ctrl-C stops\n";

  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
  });
  server.Serve();
  // Serve also ends when listening fails; wake the stopper so that it can be joined.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return 0;
}

}  // namespace tarnwick::cli

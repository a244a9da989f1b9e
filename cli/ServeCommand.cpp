#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "cli/Commands.h"
#include "cli/Language.h"
#include "cli/SettleCommand.h"
#include "host/Database.h"
#include "host/UsageError.h"
#include "workbench/WorkbenchServer.h"

namespace tarnwick::cli {
int RunServe(const ServeOptions& o, std::ostream& out, std::ostream& err) {
  workbench::ServerOptions options;
  options.database = o.db;
  options.port = o.port;
  options.bind = o.bind;
  options.idle = std::chrono::minutes(o.idleMinutes);
  options.language = std::string(host::LangName(ResolveLang(o.lang)));
  options.operatorName = o.operatorName.empty() ? LoginName() : o.operatorName;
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
    err << "tarnwick: serving on " << options.bind
        << ": anyone who can reach it and has the token can settle\n";
  // The one line that carries the token, for the operator to open.
  out << server.Url() << std::endl;
  err << "tarnwick: workbench on " << options.database << "; sessions idle for " << o.idleMinutes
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

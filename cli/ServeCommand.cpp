#include <signal.h>
#include <unistd.h>

#include <charconv>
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
namespace {

bool Loopback(const std::string& address) {
  return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

bool Wildcard(const std::string& address) {
  return address == "0.0.0.0" || address == "::" || address.empty();
}

// HOST:PORT, [V6]:PORT.
void SplitListen(const std::string& listen, std::string& host, int& port) {
  const size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon + 1 == listen.size())
    throw host::UsageError("serve: --listen takes HOST:PORT, not '" + listen + "'");
  host = listen.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string digits = listen.substr(colon + 1);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || end != digits.data() + digits.size() || port < 0 || port > 65535)
    throw host::UsageError("serve: --listen's port must be a number in 0 .. 65535, not '" + digits + "'");
}

}  // namespace

int RunServe(const ServeOptions& o, std::ostream& out, std::ostream& err) {
  workbench::ServerOptions options;
  options.database = o.db;
  options.port = o.port;
  options.bind = o.bind;
  if (!o.listen.empty()) SplitListen(o.listen, options.bind, options.port);
  options.hosts = o.hosts;
  options.tlsCert = o.tlsCert;
  options.tlsKey = o.tlsKey;
  options.idle = std::chrono::minutes(o.idleMinutes);
  options.language = std::string(host::LangName(ResolveLang(o.lang)));
  options.operatorName = o.operatorName.empty() ? LoginName() : o.operatorName;
  if (o.tlsCert.empty() != o.tlsKey.empty())
    throw host::UsageError("serve: --tls-cert and --tls-key go together");
  const bool tls = !o.tlsCert.empty();
  if (!Loopback(options.bind) && !tls && !o.insecureHttp)
    throw host::UsageError("serve: " + options.bind +
                           " is not a loopback address: give --tls-cert and --tls-key for HTTPS (or "
                           "--insecure-http to send passwords and data in the clear)");
  if (Wildcard(options.bind) && o.hosts.empty())
    throw host::UsageError("serve: listening on every address needs --host NAME, the name the browser opens");
  // The database must exist; opening it here names a wrong path before anything listens.
  (void)host::OpenDatabase(options.database, true);

  // SIGINT and SIGTERM are taken by one thread, which stops the server; every other thread (the
  // request pool, the sessions) starts with them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::unique_ptr<workbench::WorkbenchServer> server;
  try {
    server = std::make_unique<workbench::WorkbenchServer>(options);
    server->Bind();
  } catch (const std::runtime_error& e) {
    throw host::UsageError(std::string("serve: ") + e.what());
  }
  if (!Loopback(options.bind) && !tls)
    err << "tarnwick: WARNING: plain HTTP on " << options.bind
        << ": passwords, logins and data cross the network unencrypted\n";
  // The one line to open: in code mode its one-time code, traded for a login at once.
  out << server->Url() << std::endl;
  err << "tarnwick: workbench on " << host::ShownName(options.database) << " ("
      << (server->PasswordMode() ? "operators log in" : "one person, by the address's code")
      << "); sessions idle for " << o.idleMinutes << " minutes are discarded; Ctrl-C stops\n";

  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server->Stop();
  });
  server->Serve();
  // Serve also ends when listening fails; wake the stopper so that it can be joined.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return 0;
}

}  // namespace tarnwick::cli

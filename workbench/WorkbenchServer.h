// WorkbenchServer: `tarnwick serve`: the page and its JSON API over HTTP or HTTPS (cpp-httplib), in
// front of the session store, the receipt catalog and the gate.
// Access (Gate.h): with operators in the database, a login (a cookie). Without: the printed address's
// one-time code, traded for a login by the page, and the access token (Token()) for API clients. A
// change under a cookie needs its X-CSRF-Token. The page holds no data and is served to anyone. A Host
// header naming neither the listen address (with its port) nor one of Options::hosts: 421.
// Limits: a body above Options::maxBody, by its length or in chunks: 413. An absent body is {}. Every
// error is a JSON body {error, detail} with a 4xx or 5xx status; no error ends the server or a session.
// Connections are bounded in count (per address, in all) and time (BoundedServer.h): idle or slow ones
// do not hold up a request.
// Thread-safety: Serve blocks, answering each connection on a thread of its own; Stop may be called
// from any thread. Bind before Serve.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "workbench/ConnectionLimits.h"

namespace tarnwick::workbench {

struct ConnectionCounts {
  size_t open = 0;
  size_t closedToMakeRoom = 0;
  size_t refused = 0;
};

struct ServerOptions {
  std::string database;                                            // REQUIRES: an existing database
  std::string bind = "127.0.0.1";                                  // the address to listen on
  int port = 0;                                                    // 0: a free port
  std::vector<std::string> hosts;                                  // further names the Host header may give
  std::string tlsCert, tlsKey;                                     // PEM files; both or neither: HTTPS
  std::chrono::milliseconds idle = std::chrono::minutes(30);       // a session idle this long is discarded
  std::chrono::milliseconds loginIdle = std::chrono::minutes(30);  // a login unused this long ends
  std::chrono::milliseconds loginLasts = std::chrono::hours(12);   // a login ends this long after it began
  size_t maxBody = 1 << 20;                                        // bytes
  size_t maxSessions = 256;
  ConnectionLimits connections;
  std::string language = "zh-CN";          // of the server's texts when a request names none
  std::string operatorName = "workbench";  // who saves without operators, as the journal records it
};

class WorkbenchServer {
 public:
  explicit WorkbenchServer(ServerOptions options);
  ~WorkbenchServer();

  // Binds the address; returns the port (the one chosen when the options said 0). Raises
  // std::runtime_error naming the address when it cannot bind.
  int Bind();
  // Answers requests until Stop.
  void Serve();
  void Stop();

  // True with operators in the database: a login by name and password.
  bool PasswordMode() const;
  bool Tls() const { return !options_.tlsCert.empty(); }
  // The access token of code mode (for API clients and tests; never printed).
  const std::string& Token() const;
  // The one-time code of code mode.
  const std::string& Code() const;
  int Port() const { return port_; }
  // The address to open: SCHEME://ADDRESS:PORT/, with ?code=CODE in code mode.
  std::string Url() const;
  // SCHEME://ADDRESS:PORT
  std::string Origin() const;
  // The connections open now, closed to make room, and refused since the start.
  ConnectionCounts Connections() const;

 private:
  struct Impl;
  ServerOptions options_;
  int port_ = 0;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::workbench

// WorkbenchServer: `tarnwick serve`: the page and its JSON API over HTTP (cpp-httplib), in front of the
// session store and the receipt catalog.
//
// Access. A random token is drawn at construction (AccessToken.h); every /api/ request must carry it as
// `Authorization: Bearer TOKEN` (401 otherwise). The page itself holds no data and is served without it;
// it reads the token from the address it was opened with. State changes only by POST and DELETE.
// Limits: a request body above Options::maxBody is refused with 413; every error is a JSON body
// {error, detail} with a 4xx or 5xx status, and no error ends the server or a session.
// Thread-safety: Serve blocks on the calling thread and answers requests on a pool of threads; Stop may
// be called from any thread. Bind before Serve.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace tarnwick::workbench {

struct ServerOptions {
  std::string database;                                      // REQUIRES: an existing database file
  std::string bind = "127.0.0.1";                            // the address to listen on
  int port = 0;                                              // 0: a free port
  std::chrono::milliseconds idle = std::chrono::minutes(30);  // a session idle this long is discarded
  size_t maxBody = 1 << 20;                                   // bytes
  size_t maxSessions = 256;
  size_t threads = 32;  // request threads: a kept-alive connection holds one while it is open
  std::string language = "zh-CN";  // of the server's texts when a request names none
  std::string operatorName = "workbench";  // who saves, as the journal records it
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

  const std::string& Token() const { return token_; }
  int Port() const { return port_; }
  // http://ADDRESS:PORT/?token=TOKEN
  std::string Url() const;

 private:
  struct Impl;
  ServerOptions options_;
  std::string token_;
  int port_ = 0;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::workbench

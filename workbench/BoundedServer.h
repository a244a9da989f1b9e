// BoundedServer: cpp-httplib's server (plain or TLS) with every connection bounded, so that idle or
// slow connections cannot hold the server. cpp-httplib gives each connection a pool thread for as long
// as it is open and reads a request for as long as bytes keep coming; here instead:
// - each connection has a thread of its own at once (ConnectionPool grows up to the cap), so that no
//   request waits in a queue behind idle connections;
// - connections are counted per peer address and in all; beyond a cap the oldest connection of the
//   address (beyond the total: of the address holding most) that is not answering an admitted request
//   is closed to make room, and a connection is refused only when none can be closed;
// - a connection idle between requests is closed after the keep-alive time, a request's head (and the
//   body of one not yet admitted) must arrive within the head time of its first byte, an admitted
//   request's body within the body time, and a write waits at most the write time;
// - the listen queue is long enough for a burst of connections.
// The handlers mark the request that runs on their thread (MarkAdmitted, CloseAfterReply).
// Thread-safety: as httplib::Server; Stop may be called from any thread.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "workbench/ConnectionLimits.h"
#include "workbench/WorkbenchServer.h"

namespace tarnwick::workbench {

class ConnectionRegistry;

// The request on the calling thread has come in whole: it is no longer closed to make room. No effect
// outside a connection's thread.
void MarkAnswering();
// The request on the calling thread has been admitted: it is no longer closed to make room, and its
// body may take the body time.
void MarkAdmitted();
// The connection of the request on the calling thread ends after its answer.
void CloseAfterReply();

// A server of either kind with the limits: BoundedServer<httplib::Server> or
// BoundedServer<httplib::SSLServer> (whose constructor takes the certificate and key files).
template <class Base>
class BoundedServer : public Base {
 public:
  template <class... Args>
  explicit BoundedServer(ConnectionLimits limits, Args&&... args);
  ~BoundedServer() override;

  // Binds as Base does and lengthens the listen queue.
  int BindAny(const std::string& host);
  bool BindPort(const std::string& host, int port);
  // Stops listening and ends every open connection between requests.
  void Stop();
  ConnectionCounts Counts() const;

 private:
  bool process_and_close_socket(socket_t sock) override;

  ConnectionLimits limits_;
  std::shared_ptr<ConnectionRegistry> registry_;
};

// Refuses TLS before 1.2 on the server's context.
void RequireTls12(httplib::SSLServer& server);

std::shared_ptr<ConnectionRegistry> MakeConnectionRegistry(const ConnectionLimits& limits);
// A task queue that runs each task on a thread at once, keeping at most `most` threads.
httplib::TaskQueue* NewConnectionPool(size_t most);

template <class Base>
template <class... Args>
BoundedServer<Base>::BoundedServer(ConnectionLimits limits, Args&&... args)
    : Base(std::forward<Args>(args)...), limits_(limits), registry_(MakeConnectionRegistry(limits)) {
  const size_t most = limits_.total + 16;
  this->new_task_queue = [most] { return NewConnectionPool(most); };
}

extern template class BoundedServer<httplib::Server>;
extern template class BoundedServer<httplib::SSLServer>;

}  // namespace tarnwick::workbench

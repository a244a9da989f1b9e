// BoundedServer: cpp-httplib's server (plain or TLS) with every connection bounded (ConnectionLimits.h).
// Idle or slow connections cannot hold the server. cpp-httplib keeps a pool thread per open
// connection and reads while bytes come. Here instead:
// - each connection has a thread at once (ConnectionPool grows up to the cap): none waits behind idle ones;
// - over a cap, the oldest connection of the address that answers no admitted request is closed (over
//   the total: of the address holding most). A connection is refused only when none can be;
// - idle between requests: closed after the keep-alive time. A head, and the body of a request not yet
//   admitted: within the head time of the first byte. An admitted body: the body time. A write: the
//   write time;
// - the listen queue takes a burst of connections.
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

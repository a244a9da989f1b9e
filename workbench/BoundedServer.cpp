#include "workbench/BoundedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace tarnwick::workbench {

using Clock = std::chrono::steady_clock;

// One open connection as the registry holds it.
struct Connection {
  int fd = -1;
  std::string address;
  Clock::time_point opened;
  std::atomic<bool> admitted{false};  // answering an admitted request: not closed to make room
  std::atomic<bool> closing{false};   // shut down to make room or to stop
  std::atomic<bool> closeAfter{false};
  std::atomic<Clock::rep> deadline{0};  // of the request being read; 0: none

  void SetDeadline(Clock::time_point t) { deadline.store(t.time_since_epoch().count()); }
  Clock::time_point Deadline() const { return Clock::time_point(Clock::duration(deadline.load())); }
};

namespace {

thread_local Connection* tCurrent = nullptr;
thread_local const ConnectionLimits* tLimits = nullptr;

int Milliseconds(Clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 1 << 30));
}

// The address and port that `name` (getpeername or getsockname) gives for the socket; "" and 0 when
// it fails.
std::string SocketAddress(int fd, int (*name)(int, sockaddr*, socklen_t*), int& port) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  port = 0;
  if (name(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return "";
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  return text;
}

// A connection's bytes, plain or through TLS, on a non-blocking socket: every wait is bounded by the
// read or write time and by the deadline of the request being read.
class BoundedStream : public httplib::Stream {
 public:
  BoundedStream(Connection& c, SSL* ssl, const ConnectionLimits& limits, int port)
      : c_(c), ssl_(ssl), limits_(limits), port_(port) {}

  bool is_readable() const override {
    return buffered_ < filled_ || (ssl_ != nullptr && SSL_pending(ssl_) > 0);
  }
  bool is_writable() const override { return Wait(POLLOUT, Clock::now() + limits_.write); }

  ssize_t read(char* ptr, size_t size) override {
    if (buffered_ == filled_) {
      const ssize_t n = Fill();
      if (n <= 0) return n;
    }
    const size_t n = std::min(size, filled_ - buffered_);
    std::memcpy(ptr, buffer_ + buffered_, n);
    buffered_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    const Clock::time_point until = Clock::now() + limits_.write;
    size_t done = 0;
    while (done < size) {
      if (c_.closing) return -1;
      ssize_t n = 0;
      short wanted = POLLOUT;
      if (ssl_ != nullptr) {
        n = SSL_write(ssl_, ptr + done, static_cast<int>(std::min<size_t>(size - done, 1 << 20)));
        if (n <= 0) {
          const int e = SSL_get_error(ssl_, static_cast<int>(n));
          if (e == SSL_ERROR_WANT_READ)
            wanted = POLLIN;
          else if (e != SSL_ERROR_WANT_WRITE)
            return -1;
        }
      } else {
        n = ::send(c_.fd, ptr + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
      }
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (!Wait(wanted, until)) return -1;
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.address;
    port = port_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = SocketAddress(c_.fd, getsockname, port);
  }
  socket_t socket() const override { return c_.fd; }

  // Waits up to `until` for the next request's first byte; false when none comes.
  bool AwaitRequest(Clock::time_point until) {
    if (is_readable()) return true;
    if (!Wait(POLLIN, until)) return false;
    // A TLS record may carry no application data (a ticket, an alert): then there is no request yet.
    return ssl_ == nullptr || Fill() > 0;
  }

  // Waits until the socket is ready for `events` (or the peer closed), at most until `until` and the
  // request's deadline; false on a timeout, an error or when the connection is being closed.
  bool Wait(short events, Clock::time_point until) const {
    const Clock::time_point deadline = c_.Deadline();
    if (c_.deadline.load() != 0 && deadline < until) until = deadline;
    for (;;) {
      if (c_.closing) return false;
      const Clock::time_point now = Clock::now();
      if (now >= until) return false;
      pollfd p{c_.fd, events, 0};
      // A connection shut down elsewhere wakes the poll.
      const int r = ::poll(&p, 1, Milliseconds(until - now) + 1);
      if (r < 0 && errno != EINTR) return false;
      if (r > 0) return (p.revents & (POLLERR | POLLNVAL)) == 0 || (p.revents & POLLIN) != 0;
    }
  }

 private:
  // Reads what has come into the buffer: the bytes read, 0 at the end, -1 on a timeout or an error.
  ssize_t Fill() {
    buffered_ = filled_ = 0;
    const Clock::time_point until = Clock::now() + limits_.head;
    for (;;) {
      if (c_.closing) return -1;
      ssize_t n = 0;
      short wanted = POLLIN;
      if (ssl_ != nullptr) {
        n = SSL_read(ssl_, buffer_, sizeof buffer_);
        if (n <= 0) {
          const int e = SSL_get_error(ssl_, static_cast<int>(n));
          if (e == SSL_ERROR_ZERO_RETURN) return 0;
          if (e == SSL_ERROR_WANT_WRITE)
            wanted = POLLOUT;
          else if (e != SSL_ERROR_WANT_READ)
            return -1;
        }
      } else {
        n = ::recv(c_.fd, buffer_, sizeof buffer_, 0);
        if (n == 0) return 0;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
      }
      if (n > 0) {
        filled_ = static_cast<size_t>(n);
        return n;
      }
      if (!Wait(wanted, until)) return -1;
    }
  }

  Connection& c_;
  SSL* ssl_;
  const ConnectionLimits& limits_;
  int port_;
  char buffer_[16384];
  size_t buffered_ = 0, filled_ = 0;
};

// A thread per task at once, up to `most` threads; threads idle for a minute end.
class ConnectionPool : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(size_t most) : state_(std::make_shared<State>()) { state_->most = most; }
  ~ConnectionPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(state_->mutex);
    state_->jobs.push_back(std::move(fn));
    // Each job waiting needs an idle thread of its own: a woken thread may not have taken its job yet.
    if (state_->idle >= state_->jobs.size()) {
      state_->wake.notify_one();
      return;
    }
    if (state_->live >= state_->most) return;  // waits for a thread to be free
    ++state_->live;
    std::thread([state = state_] { Work(state); }).detach();
  }

  void shutdown() override {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
    state_->ended.wait(lock, [this] { return state_->live == 0; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake, ended;
    std::deque<std::function<void()>> jobs;
    size_t most = 0, live = 0, idle = 0;
    bool stopping = false;
  };

  static void Work(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
      if (state->jobs.empty()) {
        if (state->stopping) break;
        ++state->idle;
        const bool woken = state->wake.wait_for(lock, std::chrono::minutes(1),
                                                [&] { return !state->jobs.empty() || state->stopping; });
        --state->idle;
        if (!woken) break;
        continue;
      }
      std::function<void()> job = std::move(state->jobs.front());
      state->jobs.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
    --state->live;
    state->ended.notify_all();
  }

  std::shared_ptr<State> state_;
};

}  // namespace

// The open connections by address.
class ConnectionRegistry {
 public:
  explicit ConnectionRegistry(const ConnectionLimits& limits) : limits_(limits) {}

  // Registers a new connection, closing another to make room when a cap is reached; nullptr when the
  // connection is refused (every connection that counts against the cap is answering a request).
  std::shared_ptr<Connection> Open(int fd, const std::string& address) {
    auto c = std::make_shared<Connection>();
    c->fd = fd;
    c->address = address;
    c->opened = Clock::now();
    std::lock_guard lock(mutex_);
    if (stopping_) return nullptr;
    auto& mine = byAddress_[address];
    if (Live(mine) >= limits_.perAddress && !CloseOldest(mine)) return Refuse(address);
    if (LiveTotal() >= limits_.total) {
      // Room is made at the address that holds most.
      std::vector<std::list<std::shared_ptr<Connection>>*> lists;
      for (auto& [a, list] : byAddress_) lists.push_back(&list);
      std::sort(lists.begin(), lists.end(), [this](auto* x, auto* y) { return Live(*x) > Live(*y); });
      bool made = false;
      for (auto* list : lists) {
        if ((made = CloseOldest(*list))) break;
      }
      if (!made) return Refuse(address);
    }
    mine.push_back(c);
    ++open_;
    return c;
  }

  void Close(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(mutex_);
    auto it = byAddress_.find(c->address);
    if (it != byAddress_.end()) {
      it->second.remove(c);
      if (it->second.empty()) byAddress_.erase(it);
    }
    --open_;
  }

  void Stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [a, list] : byAddress_)
      for (auto& c : list) ShutDown(*c);
  }

  ConnectionCounts Counts() {
    std::lock_guard lock(mutex_);
    return {open_, closedToMakeRoom_, refused_};
  }

 private:
  static void ShutDown(Connection& c) {
    // Only the connection's own thread closes its socket, after it has left the registry.
    if (!c.closing.exchange(true)) ::shutdown(c.fd, SHUT_RDWR);
  }

  static size_t Live(const std::list<std::shared_ptr<Connection>>& list) {
    return static_cast<size_t>(
        std::count_if(list.begin(), list.end(), [](const auto& c) { return !c->closing; }));
  }
  size_t LiveTotal() const {
    size_t n = 0;
    for (const auto& [a, list] : byAddress_) n += Live(list);
    return n;
  }

  bool CloseOldest(std::list<std::shared_ptr<Connection>>& list) {
    for (auto& c : list) {
      if (c->closing || c->admitted) continue;
      ShutDown(*c);
      ++closedToMakeRoom_;
      return true;
    }
    return false;
  }

  std::shared_ptr<Connection> Refuse(const std::string& address) {
    ++refused_;
    if (byAddress_[address].empty()) byAddress_.erase(address);
    return nullptr;
  }

  ConnectionLimits limits_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::map<std::string, std::list<std::shared_ptr<Connection>>> byAddress_;  // oldest first
  size_t open_ = 0, closedToMakeRoom_ = 0, refused_ = 0;
};

std::shared_ptr<ConnectionRegistry> MakeConnectionRegistry(const ConnectionLimits& limits) {
  return std::make_shared<ConnectionRegistry>(limits);
}

httplib::TaskQueue* NewConnectionPool(size_t most) {
  return new ConnectionPool(most);
}

void RequireTls12(httplib::SSLServer& server) {
  if (server.ssl_context() != nullptr) SSL_CTX_set_min_proto_version(server.ssl_context(), TLS1_2_VERSION);
}

void MarkAnswering() {
  if (tCurrent != nullptr) tCurrent->admitted = true;
}

void MarkAdmitted() {
  if (tCurrent == nullptr) return;
  tCurrent->admitted = true;
  tCurrent->SetDeadline(Clock::now() + tLimits->body);
}

void CloseAfterReply() {
  if (tCurrent != nullptr) tCurrent->closeAfter = true;
}

template <class Base>
BoundedServer<Base>::~BoundedServer() {
  Stop();
}

template <class Base>
int BoundedServer<Base>::BindAny(const std::string& host) {
  const int port = this->bind_to_any_port(host);
  if (port > 0) ::listen(this->svr_sock_, 1024);
  return port;
}

template <class Base>
bool BoundedServer<Base>::BindPort(const std::string& host, int port) {
  const bool bound = this->bind_to_port(host, port);
  if (bound) ::listen(this->svr_sock_, 1024);
  return bound;
}

template <class Base>
void BoundedServer<Base>::Stop() {
  this->stop();
  registry_->Stop();
}

template <class Base>
ConnectionCounts BoundedServer<Base>::Counts() const {
  return registry_->Counts();
}

template <class Base>
bool BoundedServer<Base>::process_and_close_socket(socket_t sock) {
  int port = 0;
  const std::string address = SocketAddress(sock, getpeername, port);
  std::shared_ptr<Connection> c = registry_->Open(sock, address);
  if (!c) {
    ::close(sock);
    return false;
  }
  ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
  SSL* ssl = nullptr;
  bool ok = true;
  if constexpr (std::is_base_of_v<httplib::SSLServer, Base>) {
    ssl = SSL_new(this->ssl_context());
    ok = ssl != nullptr && SSL_set_fd(ssl, sock) == 1;
  }
  BoundedStream stream(*c, ssl, limits_, port);
  if (ok && ssl != nullptr) {
    // The handshake counts as the first request's head.
    const Clock::time_point until = Clock::now() + limits_.head;
    for (;;) {
      const int r = SSL_accept(ssl);
      if (r == 1) break;
      const int e = SSL_get_error(ssl, r);
      if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) ||
          !stream.Wait(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, until)) {
        ok = false;
        break;
      }
    }
    ERR_clear_error();
  }
  tCurrent = c.get();
  tLimits = &limits_;
  bool ret = false;
  for (size_t count = this->keep_alive_max_count_; ok && count > 0 && this->svr_sock_ != INVALID_SOCKET;
       --count) {
    c->admitted = false;
    c->deadline = 0;
    if (!stream.AwaitRequest(Clock::now() + limits_.keepAlive)) break;
    c->SetDeadline(Clock::now() + limits_.head);
    bool closed = false;
    ret = this->process_request(stream, count == 1 || c->closing, closed,
                                [ssl](httplib::Request& req) { req.ssl = ssl; });
    if (!ret || closed || c->closeAfter || c->closing) break;
  }
  tCurrent = nullptr;
  tLimits = nullptr;
  registry_->Close(c);
  if (ssl != nullptr) {
    if (ok) SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ret;
}

template class BoundedServer<httplib::Server>;
template class BoundedServer<httplib::SSLServer>;

}  // namespace tarnwick::workbench

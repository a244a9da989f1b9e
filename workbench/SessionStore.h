// SessionStore: the sessions of the workbench by id. A session ends when it is saved, discarded, or left
// idle for longer than the idle time. A sweeper thread checks that every few seconds, and so does
// opening a session.
// Thread-safety: every member may be called from any thread.
// Errors:
// - Open raises ApiError 503 when the store holds its maximum of sessions, and passes on what opening
//   raises;
// - Find raises ApiError 404 for an id it does not hold for that owner.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "workbench/Session.h"

namespace tarnwick::workbench {

class SessionStore {
 public:
  SessionStore(std::string database, std::chrono::milliseconds idle, size_t maxSessions);
  ~SessionStore();
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  std::shared_ptr<Session> Open(int32_t receiptId, const SessionSettings& settings);
  // The session of the id opened by the owner (an operator's name); another's is as unknown.
  std::shared_ptr<Session> Find(const std::string& id, const std::string& owner);
  // Ends the owner's session; false when there was none. A call running on it finishes first.
  bool Close(const std::string& id, const std::string& owner);
  // Ends every session idle for longer than the idle time; the number ended.
  size_t ExpireIdle();
  size_t Count();
  std::chrono::milliseconds IdleTime() const { return idle_; }

 private:
  void Sweep();

  std::string database_;
  std::chrono::milliseconds idle_;
  size_t maxSessions_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread sweeper_;
};

}  // namespace tarnwick::workbench

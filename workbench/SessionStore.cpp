#include "workbench/SessionStore.h"

#include <vector>

#include "workbench/AccessToken.h"
#include "workbench/ApiError.h"

namespace tarnwick::workbench {

SessionStore::SessionStore(std::string database, std::chrono::milliseconds idle, size_t maxSessions)
    : database_(std::move(database)), idle_(idle), maxSessions_(maxSessions) {
  sweeper_ = std::thread([this] { Sweep(); });
}

SessionStore::~SessionStore() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  sweeper_.join();
  std::map<std::string, std::shared_ptr<Session>> ending;
  {
    std::lock_guard lock(mutex_);
    ending.swap(sessions_);
  }
}

void SessionStore::Sweep() {
  const auto period =
      std::min<std::chrono::milliseconds>(std::chrono::seconds(5), idle_ / 2 + std::chrono::milliseconds(1));
  std::unique_lock lock(mutex_);
  while (!stop_.wait_for(lock, period, [this] { return stopping_; })) {
    lock.unlock();
    ExpireIdle();
    lock.lock();
  }
}

std::shared_ptr<Session> SessionStore::Open(int32_t receiptId, const SessionSettings& settings) {
  ExpireIdle();
  {
    std::lock_guard lock(mutex_);
    if (sessions_.size() >= maxSessions_)
      throw ApiError(
          503, "too many sessions",
          "the workbench holds " + std::to_string(maxSessions_) + " open receipts; save or discard one");
  }
  // Opening reads the database and may take a while: outside the lock.
  auto session = std::make_shared<Session>(RandomHex(16), database_, receiptId, settings);
  std::lock_guard lock(mutex_);
  sessions_[session->Id()] = session;
  return session;
}

std::shared_ptr<Session> SessionStore::Find(const std::string& id, const std::string& owner) {
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(id);
  if (it == sessions_.end() || it->second->Owner() != owner)
    throw ApiError(404, "unknown session", "no open session " + id + " (saved, discarded, or idle too long)");
  return it->second;
}

bool SessionStore::Close(const std::string& id, const std::string& owner) {
  std::shared_ptr<Session> ending;
  {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    if (it == sessions_.end() || it->second->Owner() != owner) return false;
    ending = std::move(it->second);
    sessions_.erase(it);
  }
  return true;  // the session ends when the last request using it lets go
}

size_t SessionStore::ExpireIdle() {
  std::vector<std::shared_ptr<Session>> ending;
  const auto now = Session::Clock::now();
  {
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (now - it->second->LastUsed() > idle_) {
        ending.push_back(std::move(it->second));
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  return ending.size();
}

size_t SessionStore::Count() {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

}  // namespace tarnwick::workbench

// Session: one receipt opened by an operator: its WorkingSettlement, living in an Apartment of its own
// on a database connection of its own. Calls on the settlement run one at a time, on that thread.
// Thread-safety: Run and the accessors may be called from any thread.
// Errors: the constructor passes on what opening raises (ApiError, database errors); Run passes on what
// its function raises.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "workbench/Apartment.h"
#include "workbench/WorkingSettlement.h"

namespace tarnwick::workbench {

class Session {
 public:
  using Clock = std::chrono::steady_clock;

  Session(std::string id, const std::string& database, int32_t receiptId, const SessionSettings& settings);
  // Destroys the settlement and the connection on their own thread, then ends it.
  ~Session();

  const std::string& Id() const { return id_; }
  int32_t ReceiptId() const { return receiptId_; }
  // The operator who opened it; only they may use it.
  const std::string& Owner() const { return owner_; }

  // Runs fn(settlement) in the session's apartment. A request that names a language switches the
  // component's texts to it first ("" leaves them).
  template <typename F>
  auto Run(const std::string& language, F fn) {
    Touch();
    if (!language.empty()) apartment_.SetLanguage(language);
    auto result = apartment_.Run([this, &fn] { return fn(*settlement_); });
    Touch();
    return result;
  }

  Clock::time_point LastUsed() const { return Clock::time_point(Clock::duration(lastUsed_.load())); }

 private:
  void Touch() { lastUsed_.store(Clock::now().time_since_epoch().count()); }

  std::string id_;
  int32_t receiptId_;
  std::string owner_;
  std::atomic<Clock::rep> lastUsed_;
  Apartment apartment_;
  std::unique_ptr<WorkingSettlement> settlement_;
};

}  // namespace tarnwick::workbench

/*
 * Keeps one process-wide stop cause in an atomic integer, where 0 means no request; the signal
 * handler and direct callers set it through the same function.
 */
#include "host/StopRequest.h"

#include <atomic>

namespace tarnwick::host {
namespace {

std::atomic<int> gCause{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnStopSignal(int signal) {
  RequestStop(signal);
}

}  // namespace

void RequestStop(int cause) noexcept {
  int none = 0;
  // Only 0 is replaced: SIGTERM after SIGINT leaves SIGINT as the cause, until a clear sets 0
  // again.
  gCause.compare_exchange_strong(none, cause);
}

bool StopRequested() noexcept {
  return gCause.load() != 0;
}

int StopCause() noexcept {
  return gCause.load();
}

void ClearStopRequest() noexcept {
  gCause.store(0);
}

StopOnSignals::StopOnSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Calls the signal interrupts go on (SQLite's and libpq's waits); the second signal ends the process.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  // The previous action is saved here, for the destructor to put back.
  sigaction(SIGINT, &action, &interrupt_);
  sigaction(SIGTERM, &action, &terminate_);
}

StopOnSignals::~StopOnSignals() {
  sigaction(SIGINT, &interrupt_, nullptr);
  sigaction(SIGTERM, &terminate_, nullptr);
}

}  // namespace tarnwick::host

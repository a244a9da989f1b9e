// StopRequest: a request, process-wide, that a settlement run stop at its next receipt boundary. SIGINT
// and SIGTERM make it while a StopOnSignals lives; a host may make it itself (its output was lost). The
// runs read it before they take their next receipt: the unit in flight commits or rolls back whole, and
// every receipt done is reported.
// Thread-safety: any thread; RequestStop is async-signal-safe.
#pragma once

#include <signal.h>

namespace tarnwick::host {

// The cause of a request that is no signal: the host's output could not be written.
inline constexpr int kStopOutputLost = -1;

// Makes the request; the first cause stays.
void RequestStop(int cause) noexcept;
bool StopRequested() noexcept;
// 0 when none was made, else the signal's number or kStopOutputLost.
int StopCause() noexcept;
// Forgets the request (a next run in the same process).
void ClearStopRequest() noexcept;

// While it lives, SIGINT and SIGTERM request a stop instead of ending the process; the handlers before
// it come back when it ends. A second signal of the same kind ends the process at once, as it would have
// without the guard.
class StopOnSignals {
 public:
  StopOnSignals();
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  struct sigaction interrupt_ {};
  struct sigaction terminate_ {};
};

}  // namespace tarnwick::host

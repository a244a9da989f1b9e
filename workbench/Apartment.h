// Apartment: one thread that owns apartment-bound objects and runs every call on them, one at a time,
// in the order they were posted.
// - The component's objects, a database connection and the component's per-thread text services all
//   belong to the thread that made them.
// - A workbench session gives each opened receipt an apartment of its own: its calls are serialised and
//   never cross threads.
// Thread-safety: Run may be called from any thread; a call waits for the ones posted before it.
// Errors: an exception thrown by the function passes to the caller of Run, on the caller's thread.
// Run after Stop (or from inside the apartment's own thread) raises std::logic_error.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace tarnwick::workbench {

class Apartment {
 public:
  // Starts the thread; language ("zh-CN" or "en-US", "" for the process setting) is the language the
  // component's texts take on this thread.
  explicit Apartment(std::string language = {});
  // Stops the thread after the calls already posted; what the calls left in thread-local storage is
  // destroyed on that thread.
  ~Apartment();
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

  // Runs fn on the apartment's thread and returns its result.
  template <typename F>
  auto Run(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    std::packaged_task<R()> task(std::move(fn));
    std::future<R> result = task.get_future();
    Post([&task] { task(); });
    return result.get();
  }

  // Switches the language of the component's texts on this thread (takes effect for the next call).
  void SetLanguage(const std::string& language);

  // Finishes the calls already posted and ends the thread; later Runs raise. Idempotent.
  void Stop();

 private:
  void Post(std::function<void()> job);
  void Loop(std::string language);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tarnwick::workbench

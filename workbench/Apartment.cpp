#include "workbench/Apartment.h"

#include <stdexcept>

#include "frame/mod_multilang.h"
#include "workbench/ThreadLanguage.h"

namespace tarnwick::workbench {

Apartment::Apartment(std::string language) {
  thread_ = std::thread([this, language = std::move(language)]() mutable { Loop(std::move(language)); });
}

Apartment::~Apartment() {
  Stop();
}

void Apartment::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

void Apartment::SetLanguage(const std::string& language) {
  Run([language] {
    if (ThreadLanguage() == language) return;
    SetThreadLanguage(language);
    // The component keeps its text services per thread; the next text is looked up in the new language.
    frame::ResetTextServices();
  });
}

void Apartment::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) throw std::logic_error("the session's apartment has stopped");
    if (thread_.get_id() == std::this_thread::get_id())
      throw std::logic_error("a call posted from inside its own apartment would wait for itself");
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void Apartment::Loop(std::string language) {
  SetThreadLanguage(language);
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
  frame::ResetTextServices();
}

}  // namespace tarnwick::workbench

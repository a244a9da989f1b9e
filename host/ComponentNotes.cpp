/*
 * Failed checks are noted on the calling thread before the base class handles them, so clearing,
 * the component's call and taking must happen on one thread.
 */
#include "host/ComponentNotes.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "frame/contracts/ProgIds.h"
#include "platform/automation/ClassRegistry.h"
#include "suite/ErrorList.h"

namespace tarnwick::host {
namespace {

thread_local std::vector<std::string> t_notes;

class NotingErrorList final : public suite::ErrorList {
 public:
  void Ensure(bool condition, std::string_view text) override {
    if (!condition) {
      const std::string noted(text);
      if (std::find(t_notes.begin(), t_notes.end(), noted) == t_notes.end()) t_notes.push_back(noted);
    }
    // The note is stored first, so it is kept even if the base class leaves by an exception.
    suite::ErrorList::Ensure(condition, text);
  }
};

}  // namespace

void InstallComponentNotes() {
  static std::once_flag once;
  std::call_once(once, [] {
    automation::ClassRegistry::Instance().Register(frame::progid::kErrorList,
                                                   [] { return std::make_shared<NotingErrorList>(); });
  });
}

void ClearComponentNotes() {
  t_notes.clear();
}

std::vector<std::string> TakeComponentNotes() {
  std::vector<std::string> out;
  // The swap also empties the thread's list, so a second take returns nothing.
  out.swap(t_notes);
  return out;
}

}  // namespace tarnwick::host

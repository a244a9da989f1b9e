#include "server/RecordingErrorList.h"

namespace tarnwick::server {

void RecordingErrorList::Ensure(bool condition, std::string_view text) {
  if (!condition) throw automation::Error(automation::errc::kEnsureFailed, "ErrorList", std::string(text));
}

void RecordingErrorList::AddError(std::string_view text, const automation::ObjectRef&) {
  entries_.push_back({std::string(text), 0});
}

void RecordingErrorList::AddEntry(std::string_view text) { entries_.push_back({std::string(text), 0}); }

void RecordingErrorList::AddRuntimeError(const automation::Error& error, int32_t, int32_t) {
  entries_.push_back({error.description(), error.number()});
}

const RecordingErrorList::Entry& RecordingErrorList::Item(int32_t position) const {
  if (position < 1 || position > Count()) automation::Raise(automation::errc::kSubscriptOutOfRange, "ErrorList");
  return entries_[static_cast<size_t>(position - 1)];
}

}  // namespace tarnwick::server

/*
 * Collects errors, plain entries and runtime errors into one list in order of arrival, each tagged
 * with its kind. Ensure stands apart: it raises at once and adds nothing. The recording methods do
 * not raise the errors they are given, so a caller learns of them from Count or Entries.
 */
#include "suite/ErrorList.h"

namespace tarnwick::suite {

void ErrorList::Ensure(bool condition, std::string_view text) {
  if (!condition) automation::Raise(automation::errc::kEnsureFailed, "ErrorList", std::string(text));
}

void ErrorList::AddError(std::string_view text, const automation::ObjectRef& /*errorObject*/) {
  Entry entry;
  entry.kind = Kind::Error;
  entry.text = std::string(text);
  entries_.push_back(std::move(entry));
}

void ErrorList::AddEntry(std::string_view text) {
  Entry entry;
  entry.kind = Kind::Entry;
  entry.text = std::string(text);
  entries_.push_back(std::move(entry));
}

void ErrorList::AddRuntimeError(const automation::Error& error, int32_t first, int32_t second) {
  Entry entry;
  entry.kind = Kind::Runtime;
  entry.text = error.description();
  // The number stays 0 for the other kinds, so kind, not number, tells them apart.
  entry.number = error.number();
  entry.source = error.source();
  entry.description = error.description();
  entry.first = first;
  entry.second = second;
  entries_.push_back(std::move(entry));
}

automation::Variant ErrorList::GetProperty(std::string_view name) {
  if (automation::NameEquals(name, "Count")) return Count();
  return frame::ErrorList::GetProperty(name);
}

}  // namespace tarnwick::suite

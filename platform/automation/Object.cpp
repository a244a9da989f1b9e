#include "platform/automation/Object.h"

namespace tarnwick::automation {

Variant Object::GetProperty(std::string_view name) {
  Raise(errc::kNoSuchMember, ClassName(), StandardDescription(errc::kNoSuchMember) + ": " + std::string(name));
}

void Object::SetProperty(std::string_view name, const Variant&) {
  Raise(errc::kNoSuchMember, ClassName(), StandardDescription(errc::kNoSuchMember) + ": " + std::string(name));
}

Variant Object::Invoke(std::string_view name, std::vector<Variant>&) {
  Raise(errc::kNoSuchMember, ClassName(), StandardDescription(errc::kNoSuchMember) + ": " + std::string(name));
}

bool NameEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace tarnwick::automation

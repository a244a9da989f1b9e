#include "platform/automation/Object.h"

namespace tarnwick::automation {

Variant Object::GetProperty(std::string_view name) {
  Raise(errc::kNoSuchMember, ClassName(),
        StandardDescription(errc::kNoSuchMember) + ": " + std::string(name));
}

void Object::SetProperty(std::string_view name, const Variant&) {
  Raise(errc::kNoSuchMember, ClassName(),
        StandardDescription(errc::kNoSuchMember) + ": " + std::string(name));
}

Variant Object::Invoke(std::string_view name, std::vector<Variant>&) {
  Raise(errc::kNoSuchMember, ClassName(),
        StandardDescription(errc::kNoSuchMember) + ": " + std::string(name));
}

}  // namespace tarnwick::automation

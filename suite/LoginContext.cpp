/*
 * Keeps the key given at construction and answers it by late-bound name; other names go to the
 * base class.
 */
#include "suite/LoginContext.h"

#include <utility>

namespace tarnwick::suite {

LoginContext::LoginContext(std::string contextKey) : contextKey_(std::move(contextKey)) {}

automation::Variant LoginContext::GetProperty(std::string_view name) {
  if (automation::NameEquals(name, "ContextKey")) return contextKey_;
  return frame::LoginContext::GetProperty(name);
}

}  // namespace tarnwick::suite

// LoginContext: the host's login. The component reads only ContextKey, which identifies the login.
#pragma once

#include <memory>
#include <string>

#include "platform/automation/Object.h"

namespace tarnwick::frame {

class LoginContext : public virtual automation::Object {
 public:
  virtual std::string ContextKey() const = 0;
};
using LoginContextRef = std::shared_ptr<LoginContext>;

}  // namespace tarnwick::frame

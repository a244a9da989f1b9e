// LoginContext: the host's login as this project ships it; its key identifies the login.
// Thread-safety: apartment-bound.
#pragma once

#include <string>

#include "frame/contracts/ILoginContext.h"

namespace tarnwick::suite {

class LoginContext : public frame::LoginContext {
 public:
  explicit LoginContext(std::string contextKey);

  std::string ClassName() const override { return "LoginContext"; }
  std::string ContextKey() const override { return contextKey_; }

  // Late-bound: ContextKey.
  automation::Variant GetProperty(std::string_view name) override;

 private:
  std::string contextKey_;
};

}  // namespace tarnwick::suite

#include "platform/automation/ClassRegistry.h"

#include <map>
#include <mutex>

namespace tarnwick::automation {

struct ClassRegistry::Impl {
  mutable std::mutex mutex;
  std::map<std::string, Factory, std::less<>> factories;
};

ClassRegistry::ClassRegistry() : impl_(std::make_unique<Impl>()) {}
ClassRegistry::~ClassRegistry() = default;

ClassRegistry& ClassRegistry::Instance() {
  static ClassRegistry registry;
  return registry;
}

ClassRegistry::Factory ClassRegistry::Register(std::string progId, Factory factory) {
  std::lock_guard lock(impl_->mutex);
  Factory& slot = impl_->factories[std::move(progId)];
  Factory previous = std::move(slot);
  slot = std::move(factory);
  return previous;
}

void ClassRegistry::Unregister(std::string_view progId) {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->factories.find(progId);
  if (it != impl_->factories.end()) impl_->factories.erase(it);
}

bool ClassRegistry::IsRegistered(std::string_view progId) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->factories.find(progId);
  return it != impl_->factories.end() && it->second;
}

ObjectRef ClassRegistry::Create(std::string_view progId) const {
  Factory factory;
  {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->factories.find(progId);
    if (it != impl_->factories.end()) factory = it->second;
  }
  if (!factory) {
    Raise(errc::kCannotCreateObject, "ClassRegistry",
          StandardDescription(errc::kCannotCreateObject) + ": " + std::string(progId) + " is not registered");
  }
  return factory();
}

}  // namespace tarnwick::automation

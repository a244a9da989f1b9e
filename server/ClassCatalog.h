// ClassCatalog: the classes this library serves (the four public classes of the type library and its
// own outside objects), with their identifiers and how an instance is made; and the one-time set-up
// that registers the component's classes and the member tables of every exposed type.
#pragma once

#include <vector>

#include "platform/automation/Object.h"
#include "server/abi.h"

namespace tarnwick::server {

struct ServerClass {
  const char* name;    // the class name, e.g. "clsSettleStrategy"
  const char* progId;  // e.g. "Tarnwick.clsSettleStrategy"
  CLSID clsid;
  const char* interfaceName;  // its default dual interface, e.g. "_clsSettleStrategy"
  IID iid;
  bool inTypeLibrary;  // one of the four classes of the type library
  automation::ObjectRef (*create)();
};

// Every class, the four public ones first.
const std::vector<ServerClass>& ServerClasses();
// The class of a class identifier, or nullptr.
const ServerClass* FindServerClass(const CLSID& clsid);

// Registers the component's classes (settle::RegisterComponentClasses) and the member tables of the
// exposed types. Idempotent and safe to call from any thread.
void PrepareServer();

}  // namespace tarnwick::server

// OwnedAttachMode: the shape that the three attach modes share besides IAttachMode. It is the base
// attach mode's own InitAttachMode(login, conn, info, owner), which:
// - records owner (a back reference that does not keep it alive);
// - then runs the mode's IAttachMode initialisation with the other three.
// The concrete modes carry it too. They hand their owner (themselves, unless one was recorded) to their
// base.
// Errors: those of the mode's initialisation.
#pragma once

#include <memory>

#include "frame/contracts/IAttachMode.h"

namespace tarnwick::attach {

class OwnedAttachMode : public frame::IAttachMode {
 public:
  using frame::IAttachMode::InitAttachMode;
  void InitAttachMode(frame::LoginContextRef& login, data::ConnectionRef& conn, frame::SystemInfoRef& info,
                      const automation::ObjectRef& owner) {
    owner_ = owner;
    InitAttachMode(login, conn, info);
  }

 protected:
  std::weak_ptr<automation::Object> owner_;
};

}  // namespace tarnwick::attach

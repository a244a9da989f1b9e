// clsStrategyManager: picks, creates, initialises and caches the two strategy objects of a settlement:
// the standard-material strategy (by iSettleMaterialMode) and the attach mode (by iSettleAttachMode).
// A cache key is the login text followed by the text of the mode number; entries are only ever added.
// The strategy classes are created through automation::ClassRegistry under the identifiers of
// frame/contracts/ProgIds.h (registered by settle/Registration.h).
// Errors: none caught; a failure of the login, of info or of a strategy's initialisation reaches the
// caller and nothing is cached. A mode number without a class is no error: the result is nullptr.
// Thread-safety: apartment-bound.
#pragma once

#include <map>
#include <string>

#include "frame/contracts/IAttachMode.h"
#include "frame/contracts/ILoginContext.h"
#include "frame/contracts/ISettleMaterials.h"
#include "platform/data/Connection.h"

namespace tarnwick::frame {

class clsStrategyManager : public virtual automation::Object {
 public:
  std::string ClassName() const override { return "clsStrategyManager"; }

  // info: the system-information object (any object); replaced by the object the initialisation left in
  // its own info parameter on a miss that creates a strategy.
  ISettleMaterialsRef GetSettleMaterials(automation::ObjectRef& info, LoginContextRef& login,
                                         data::ConnectionRef& conn);
  IAttachModeRef GetAttachMode(automation::ObjectRef& info, LoginContextRef& login,
                               data::ConnectionRef& conn);

 private:
  std::string GetSettleMaterialsKey(const automation::ObjectRef& info, const LoginContextRef& login) const;
  std::string GetAttachModeKey(const automation::ObjectRef& info, const LoginContextRef& login) const;

  std::map<std::string, ISettleMaterialsRef> materialsCache_;
  std::map<std::string, IAttachModeRef> attachCache_;
};

}  // namespace tarnwick::frame

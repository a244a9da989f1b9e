/*
 * Makes the two material services creatable by identifier through the process's class registry.
 * Each identifier is tested on its own, so a host can replace one service and still get the
 * suite's other one. The factories build a new object per call.
 */
#include "suite/MaterialServicesRegistration.h"

#include "frame/contracts/ProgIds.h"
#include "platform/automation/ClassRegistry.h"
#include "suite/BomService.h"
#include "suite/MaterialListService.h"

namespace tarnwick::suite {

void RegisterMaterialServices() {
  auto& registry = automation::ClassRegistry::Instance();
  if (!registry.IsRegistered(frame::progid::kMaterialListService)) {
    registry.Register(frame::progid::kMaterialListService,
                      [] { return automation::ObjectRef(std::make_shared<MaterialListService>()); });
  }
  if (!registry.IsRegistered(frame::progid::kBomServiceFactory)) {
    registry.Register(frame::progid::kBomServiceFactory,
                      [] { return automation::ObjectRef(std::make_shared<BomServiceFactory>()); });
  }
}

}  // namespace tarnwick::suite

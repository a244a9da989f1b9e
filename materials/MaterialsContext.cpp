#include "materials/MaterialsContext.h"

#include "frame/contracts/ProgIds.h"
#include "platform/automation/ClassRegistry.h"

namespace tarnwick::materials {

void MaterialsContext::Init(const frame::LoginContextRef& newLogin, const data::ConnectionRef& newConn,
                            const frame::SystemInfoRef& newInfo) {
  login = newLogin;
  conn = newConn;
  info = newInfo;
  service = automation::ClassRegistry::Instance().CreateAs<frame::MaterialListService>(
      frame::progid::kMaterialListService);
  service->Init("OM02", info, conn, login);
}

}  // namespace tarnwick::materials

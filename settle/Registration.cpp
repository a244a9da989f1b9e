/*
 * Fills the process-wide class registry with a default factory for each program identifier named
 * here, so that later creation by identifier finds a class. Each entry goes through one template
 * that looks the identifier up before storing anything. The component's own classes come first,
 * then the two suite functions add theirs, all under one once-flag.
 */
#include "settle/Registration.h"

#include <mutex>

#include "attach/AttachModeInterface.h"
#include "attach/clsBaseAttachMode.h"
#include "attach/clsInvAttachMode.h"
#include "attach/clsMOAttachMode.h"
#include "frame/clsStrategyManager.h"
#include "frame/contracts/ProgIds.h"
#include "materials/SettleMaterialsInterface.h"
#include "materials/clsBOMMaterials.h"
#include "materials/clsMOMaterials.h"
#include "materials/clsManualMaterials.h"
#include "platform/automation/ClassRegistry.h"
#include "settle/clsSettleStrategy.h"
#include "suite/MaterialServicesRegistration.h"
#include "suite/SuiteRegistration.h"

namespace tarnwick::settle {
namespace {

template <typename T>
void RegisterDefault(const char* progId) {
  auto& registry = automation::ClassRegistry::Instance();
  // The stored factory captures nothing and makes a new T on every call, so T needs a default
  // constructor.
  if (!registry.IsRegistered(progId)) registry.Register(progId, [] { return std::make_shared<T>(); });
}

}  // namespace

void RegisterComponentClasses() {
  static std::once_flag once;
  // Concurrent callers wait here until the first has finished. If a registration throws, the flag
  // stays unset and the next call runs the list again, passing over identifiers already present.
  // Nothing inside may construct clsSettleStrategy, because its constructor re-enters this call.
  std::call_once(once, [] {
    RegisterDefault<clsSettleStrategy>(frame::progid::kSettleStrategy);
    RegisterDefault<frame::clsStrategyManager>(frame::progid::kStrategyManager);
    RegisterDefault<materials::SettleMaterialsInterface>(frame::progid::kISettleMaterials);
    RegisterDefault<attach::AttachModeInterface>(frame::progid::kIAttachMode);
    RegisterDefault<materials::clsMOMaterials>(frame::progid::kMOMaterials);
    RegisterDefault<materials::clsBOMMaterials>(frame::progid::kBOMMaterials);
    RegisterDefault<materials::clsManualMaterials>(frame::progid::kManualMaterials);
    RegisterDefault<attach::clsBaseAttachMode>(frame::progid::kBaseAttachMode);
    RegisterDefault<attach::clsMOAttachMode>(frame::progid::kMOAttachMode);
    RegisterDefault<attach::clsInvAttachMode>(frame::progid::kInvAttachMode);
    suite::RegisterSuiteClasses();
    suite::RegisterMaterialServices();
  });
}

}  // namespace tarnwick::settle

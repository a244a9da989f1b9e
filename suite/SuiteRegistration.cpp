/*
 * Supplies the suite's own classes as defaults in the class registry, each as a factory that makes
 * a new shared object per call.
 */
#include "suite/SuiteRegistration.h"

#include "frame/contracts/ProgIds.h"
#include "platform/automation/ClassRegistry.h"
#include "suite/ErrorList.h"
#include "suite/MessageCatalog.h"
#include "suite/SpdLogger.h"
#include "suite/VoucherVO.h"

namespace tarnwick::suite {
namespace {

template <typename T>
void RegisterDefault(const char* progId) {
  automation::ClassRegistry& registry = automation::ClassRegistry::Instance();
  // The check comes first so that a class registered earlier under the identifier is not replaced;
  // a host's own must therefore be registered before this runs.
  if (!registry.IsRegistered(progId)) registry.Register(progId, [] { return std::make_shared<T>(); });
}

}  // namespace

void RegisterSuiteClasses() {
  RegisterDefault<LanguageService>(frame::progid::kLanguageService);
  RegisterDefault<MessageFormatter>(frame::progid::kMessageFormatter);
  RegisterDefault<LoggerFactory>(frame::progid::kLoggerFactory);
  RegisterDefault<ErrorList>(frame::progid::kErrorList);
  RegisterDefault<VoucherVO>(frame::progid::kVoucherVO);
}

}  // namespace tarnwick::suite

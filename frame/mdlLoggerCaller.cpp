#include "frame/mdlLoggerCaller.h"

#include "frame/contracts/ProgIds.h"
#include "platform/automation/ClassRegistry.h"

namespace tarnwick::frame {
namespace {

constexpr const char* kCategory = "SCM";

thread_local LoggerRef tLogger;

}  // namespace

LoggerRef GetLogger() {
  if (!tLogger) {
    // The factory is only needed to obtain the logger; it goes when this block ends. A factory that
    // gives no logger leaves nothing kept, so the next call asks again.
    const LoggerFactoryRef factory =
        automation::ClassRegistry::Instance().CreateAs<LoggerFactory>(progid::kLoggerFactory);
    tLogger = factory->GetLogger(kCategory);
  }
  return tLogger;
}

void LogEnter(std::string_view text) {
  if (const LoggerRef logger = GetLogger()) logger->Enter(text);
}

void LogExit(std::string_view text) {
  if (const LoggerRef logger = GetLogger()) logger->Exit(text);
}

void ResetLogger() {
  tLogger.reset();
}

}  // namespace tarnwick::frame

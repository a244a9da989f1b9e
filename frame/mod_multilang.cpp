#include "frame/mod_multilang.h"

#include "frame/contracts/ITextServices.h"
#include "frame/contracts/ProgIds.h"
#include "platform/automation/ClassRegistry.h"
#include "platform/automation/Error.h"

namespace tarnwick::frame {
namespace {

// Kept per thread: the services are apartment-bound objects of the thread that created them.
thread_local StringResourceRef tStringResource;
thread_local MessageFormatterRef tMessageFormatter;
thread_local std::vector<automation::Variant> tMsgArgs;

}  // namespace

std::string GetText(std::string_view key) {
  if (!tStringResource) {
    const LanguageServiceRef service =
        automation::ClassRegistry::Instance().CreateAs<LanguageService>(progid::kLanguageService);
    StringResourceRef resource = service->GetStringResource();
    if (!resource) {
      automation::Raise(automation::errc::kObjectNotSet, "mod_multilang",
                        "The language service gave no string resource");
    }
    tStringResource = std::move(resource);
  }
  return tStringResource->GetString(key);
}

std::string GetTextArgs(std::string_view key, const std::vector<automation::Variant>& args) {
  if (!tMessageFormatter) {
    tMessageFormatter =
        automation::ClassRegistry::Instance().CreateAs<MessageFormatter>(progid::kMessageFormatter);
  }
  return tMessageFormatter->FormatMessage(key, args);
}

std::vector<automation::Variant>& msgArgs() {
  return tMsgArgs;
}

void ResetTextServices() {
  tStringResource.reset();
  tMessageFormatter.reset();
}

}  // namespace tarnwick::frame

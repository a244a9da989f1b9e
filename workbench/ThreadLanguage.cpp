#include "workbench/ThreadLanguage.h"

#include <memory>
#include <mutex>

#include "frame/contracts/ITextServices.h"
#include "frame/contracts/ProgIds.h"
#include "platform/automation/ClassRegistry.h"
#include "suite/MessageCatalog.h"

namespace tarnwick::workbench {
namespace {

thread_local std::string tLanguage;

class ThreadLanguageService final : public frame::LanguageService {
 public:
  std::string ClassName() const override { return "LanguageService"; }
  frame::StringResourceRef GetStringResource() override {
    return std::make_shared<suite::StringResource>(tLanguage);
  }
};

}  // namespace

const std::string& ThreadLanguage() {
  return tLanguage;
}

void SetThreadLanguage(const std::string& language) {
  tLanguage = language;
}

void RegisterThreadLanguageServices() {
  static std::once_flag once;
  std::call_once(once, [] {
    automation::ClassRegistry& registry = automation::ClassRegistry::Instance();
    registry.Register(frame::progid::kLanguageService,
                      [] { return std::make_shared<ThreadLanguageService>(); });
    // The formatter is made once per thread, on first use: it keeps the language of that moment.
    registry.Register(frame::progid::kMessageFormatter,
                      [] { return std::make_shared<suite::MessageFormatter>(tLanguage); });
  });
}

}  // namespace tarnwick::workbench

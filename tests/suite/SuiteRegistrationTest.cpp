#include <gtest/gtest.h>

#include "frame/contracts/ProgIds.h"
#include "frame/mdlLoggerCaller.h"
#include "frame/mod_multilang.h"
#include "platform/automation/ClassRegistry.h"
#include "suite/ErrorList.h"
#include "suite/MessageCatalog.h"
#include "suite/SpdLogger.h"
#include "suite/SuiteRegistration.h"
#include "suite/VoucherVO.h"

namespace tarnwick::suite {
namespace {

using automation::ClassRegistry;

TEST(SuiteRegistration, RegistersTheDefaultsAndKeepsAHostsClass) {
  ClassRegistry& registry = ClassRegistry::Instance();
  class HostErrorList : public ErrorList {};
  const ClassRegistry::Factory before =
      registry.Register(frame::progid::kErrorList, [] { return std::make_shared<HostErrorList>(); });

  RegisterSuiteClasses();
  RegisterSuiteClasses();
  EXPECT_TRUE(std::dynamic_pointer_cast<HostErrorList>(registry.Create(frame::progid::kErrorList)));
  EXPECT_TRUE(std::dynamic_pointer_cast<VoucherVO>(registry.Create(frame::progid::kVoucherVO)));
  EXPECT_TRUE(std::dynamic_pointer_cast<LanguageService>(registry.Create(frame::progid::kLanguageService)));
  EXPECT_TRUE(std::dynamic_pointer_cast<MessageFormatter>(registry.Create(frame::progid::kMessageFormatter)));
  EXPECT_TRUE(std::dynamic_pointer_cast<LoggerFactory>(registry.Create(frame::progid::kLoggerFactory)));

  registry.Unregister(frame::progid::kErrorList);
  if (before) registry.Register(frame::progid::kErrorList, before);
  RegisterSuiteClasses();
  EXPECT_TRUE(std::dynamic_pointer_cast<ErrorList>(registry.Create(frame::progid::kErrorList)));
}

// The shared helpers reach the shipped services through the registry.
TEST(SuiteRegistration, HelpersUseTheShippedServices) {
  RegisterSuiteClasses();
  frame::ResetTextServices();
  frame::ResetLogger();
  EXPECT_EQ(frame::GetText("Borvan.OM.Tarnwick.00021"), MessageText("Borvan.OM.Tarnwick.00021"));
  const std::vector<automation::Variant> args = {"M-01", "10.00", "8.00"};
  EXPECT_EQ(frame::GetTextArgs("Borvan.OM.Tarnwick.00003", args),
            FormatMessageText("Borvan.OM.Tarnwick.00003", args));
  EXPECT_NO_THROW(frame::LogEnter("clsSettleStrategy.AllSettle"));
  EXPECT_TRUE(frame::GetLogger());
  frame::ResetTextServices();
  frame::ResetLogger();
}

}  // namespace
}  // namespace tarnwick::suite

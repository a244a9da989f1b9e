/*
 * Wraps a FakeHost with ObjectFromDispatch and checks that the adapter for the requested contract
 * turns typed calls into dispatch calls by name and brings results and errors back. The host
 * starts with one reference, so a count of 2 means that the adapter holds it and 1 that it has let
 * go. The host lives on the test's stack and must outlive its adapter.
 */
#include <gtest/gtest.h>

#include "FakeHost.h"
#include "common/ErrorNumberOf.h"
#include "frame/contracts/IErrorList.h"
#include "frame/contracts/ILoginContext.h"
#include "frame/contracts/ISystemInfo.h"
#include "platform/automation/Error.h"
#include "server/ForeignDispatch.h"
#include "server/ObjectBridge.h"

namespace tarnwick::server {
namespace {

using automation::Variant;
using testing::FakeHost;

using test_support::ErrorNumberOf;

TEST(ForeignDispatch, SystemInfoIsCalledByNameAndReadByName) {
  FakeHost host;
  host.Answer("QuantityDecimals", [](const std::vector<VARIANT*>&, VARIANT* r, EXCEPINFO*) {
    r->vt = VT_I2;
    r->iVal = 3;
    return S_OK;
  });
  host.AnswerInt("iSettleMaterialMode", 2);
  host.Answer("PeriodEndDate", [](const std::vector<VARIANT*>& args, VARIANT* r, EXCEPINFO*) {
    // The argument becomes the month digit: 2 gives "2026-02-28".
    ToAbi(Variant("2026-0" + std::to_string(FromAbi(*args[0]).ToInt32()) + "-28"), r);
    return S_OK;
  });
  {
    // The enclosing block ends the adapter's life before the last count is checked.
    automation::ObjectRef object = ObjectFromDispatch(host.dispatch(), Contract::SystemInfo);
    EXPECT_EQ(host.refs, 2) << "the adapter holds one reference";
    auto info = std::dynamic_pointer_cast<frame::SystemInfo>(object);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->QuantityDecimals(), 3);
    EXPECT_EQ(info->GetProperty("ISETTLEMATERIALMODE"), Variant(int32_t{2}));
    EXPECT_EQ(info->PeriodEndDate(2), "2026-02-28");
    ASSERT_EQ(host.calls.size(), 3u);
    // Call 1 is the GetProperty above. Both flags are sent because a lookup by name does not tell
    // a method from a property.
    EXPECT_EQ(host.calls[1].second, DISPATCH_METHOD | DISPATCH_PROPERTYGET);

    std::string description;
    // The host has no such name, so the adapter must raise an error that names the member.
    EXPECT_EQ(ErrorNumberOf([&] { (void)info->CurrentPeriod(); }, &description),
              automation::errc::kNoSuchMember);
    EXPECT_NE(description.find("CurrentPeriod"), std::string::npos);

    // The pointer comes back with a reference of its own, which the test releases.
    IDispatch* back = DispatchFromObject(object);
    EXPECT_EQ(back, host.dispatch()) << "a host object comes back as itself";
    back->lpVtbl->Release(back);
  }
  EXPECT_EQ(host.refs, 1) << "the adapter released the host object";
}

TEST(ForeignDispatch, AnExceptionRecordOfTheHostBecomesAnError) {
  FakeHost host;
  host.Answer("ContextKey", [](const std::vector<VARIANT*>&, VARIANT*, EXCEPINFO* excep) {
    excep->scode = 1234;
    // The strings pass to the adapter with the record, so the host does not free them.
    excep->bstrSource = BstrFromUtf8("Host");
    excep->bstrDescription = BstrFromUtf8("no login");
    return DISP_E_EXCEPTION;
  });
  auto login = std::dynamic_pointer_cast<frame::LoginContext>(
      ObjectFromDispatch(host.dispatch(), Contract::LoginContext));
  ASSERT_NE(login, nullptr);
  try {
    (void)login->ContextKey();
    FAIL() << "expected the host's error";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), 1234);
    EXPECT_EQ(e.source(), "Host");
    EXPECT_EQ(e.description(), "no login");
  }
}

TEST(ForeignDispatch, ErrorListCallsTheHostAndEnsureStillStops) {
  FakeHost host;
  std::vector<std::string> seen;
  // Joins the arguments with "|", so one line shows their order and values.
  auto record = [&seen](const std::vector<VARIANT*>& args, VARIANT*, EXCEPINFO*) {
    std::string line;
    for (VARIANT* a : args) line += (line.empty() ? "" : "|") + FromAbi(*a).ToString();
    seen.push_back(line);
    return S_OK;
  };
  // This host's Ensure lets a false condition pass: the adapter must still end the operation.
  host.Answer("Ensure", record);
  host.Answer("AddRuntimeError", record);
  auto errs =
      std::dynamic_pointer_cast<frame::ErrorList>(ObjectFromDispatch(host.dispatch(), Contract::ErrorList));
  ASSERT_NE(errs, nullptr);
  errs->Ensure(true, "fine");
  std::string description;
  EXPECT_EQ(ErrorNumberOf([&] { errs->Ensure(false, "stop here"); }, &description),
            automation::errc::kEnsureFailed);
  EXPECT_EQ(description, "stop here");
  errs->AddRuntimeError(automation::Error(13, "Variant", "Type mismatch"), 0, 3);
  // The failed Ensure reached the host too, as entry 1, before the adapter raised its error. The
  // Error passed to AddRuntimeError arrives as number, source and description, ahead of the two
  // integers.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "True|fine");
  EXPECT_EQ(seen[2], "13|Variant|Type mismatch|0|3");
}

TEST(ForeignDispatch, AHostConnectionIsRefused) {
  FakeHost host;
  EXPECT_EQ(ErrorNumberOf([&] { ObjectFromDispatch(host.dispatch(), Contract::Connection); }),
            automation::errc::kTypeMismatch);
  // A refused object must not keep a reference.
  EXPECT_EQ(host.refs, 1);
}

}  // namespace
}  // namespace tarnwick::server

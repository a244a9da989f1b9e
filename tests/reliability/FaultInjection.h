// Fault injection: decorators of every outside object the component calls (connection, reader,
// recordset, value object with its items and lists, error list, text services, logger, system
// information, login, material-list and BOM services). Each call to a decorator is counted by the one
// FaultPlan of the test; when the plan is armed at call k, the k-th call raises
// Error(errc::kInjectedFault) instead of reaching the object, and every other call goes through.
//
// Outside objects that the component creates itself are decorated at their creation: FaultScope
// registers wrapping factories with automation::ClassRegistry for the suite's components and installs a
// wrapping data::NewRecordset factory; objects that decorated objects return (items, lists, readers,
// expanders, loggers) come back decorated. The strategies are decorated too, without counting: they only
// tell the plan in which strategy operation a call is made, so that a test can tell which operation's
// failure handling a fault meets.
//
// Every decorator counts itself in LiveDecorators(): a test that has released all its objects (and the
// services kept per thread) expects 0, so a reference cycle or a kept object shows as a leak.
// Thread-safety: one test thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/contracts/IErrorList.h"
#include "frame/contracts/ILoginContext.h"
#include "frame/contracts/ISystemInfo.h"
#include "frame/contracts/IVoucherVO.h"
#include "platform/automation/ClassRegistry.h"
#include "platform/data/Connection.h"
#include "platform/data/Recordset.h"

namespace tarnwick::reliability {

// One counted call: what was called, and the strategy operation it was made from ("" for the facade).
struct TracedCall {
  std::string name;
  std::string region;
};

class FaultPlan {
 public:
  static FaultPlan& Instance();

  // Starts counting from 0. failAt > 0 makes that call fail; 0 fails none. The calls are traced.
  void Start(int64_t failAt);
  // Stops counting; calls go through uncounted until the next Start.
  void Stop();

  // Called first by every decorated operation. REQUIRES: name is a literal (kept by pointer).
  void Call(const char* name);
  // The strategy operation that calls are made from while a strategy decorator runs.
  void EnterRegion(const char* region);
  void LeaveRegion();

  bool counting() const { return counting_; }
  int64_t calls() const { return calls_; }
  bool fired() const { return fired_; }
  // The trace of the calls since Start, in order; trace()[k-1] is call k.
  const std::vector<TracedCall>& trace() const { return trace_; }

 private:
  bool counting_ = false;
  int64_t failAt_ = 0;
  int64_t calls_ = 0;
  bool fired_ = false;
  std::vector<const char*> regions_;
  std::vector<TracedCall> trace_;
};

// While it lives: the wrapping factories of the suite's components and of the strategies are registered
// and NewRecordset hands out decorated recordsets; on destruction the previous factories are put back.
// The services kept per thread are dropped at both ends, so that they are created through the factories.
class FaultScope {
 public:
  FaultScope();
  ~FaultScope();
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;

 private:
  std::vector<std::pair<std::string, automation::ClassRegistry::Factory>> saved_;
  data::RecordsetFactory savedRecordsets_ = nullptr;
};

// Decorators of host objects (those the test creates and passes in).
data::ConnectionRef DecorateConnection(data::ConnectionRef inner);
data::RecordsetRef DecorateRecordset(data::RecordsetRef inner);
frame::VoucherVORef DecorateVoucherVO(frame::VoucherVORef inner);
frame::ErrorListRef DecorateErrorList(frame::ErrorListRef inner);
frame::LoginContextRef DecorateLogin(frame::LoginContextRef inner);
automation::ObjectRef DecorateSystemInfo(std::shared_ptr<frame::SystemInfo> inner);

// The object a recordset decorator stands for (the recordset itself when it is none).
data::RecordsetRef Undecorated(const data::RecordsetRef& rs);

// Decorators alive now.
int64_t LiveDecorators();

}  // namespace tarnwick::reliability

// _clsStrategyManager: the dispatch interface of frame::clsStrategyManager.
#include "frame/clsStrategyManager.h"
#include "server/DispatchTables.h"
#include "server/Ids.h"
#include "server/MemberBinder.h"

namespace tarnwick::server {
namespace {

using frame::clsStrategyManager;

constexpr const char* kSource = "clsStrategyManager";

// These three parameters serve both members in the same order, so a call without a result slot
// finds info in rgvarg[2], login in rgvarg[1] and conn in rgvarg[0].
constexpr ParamInfo kInfo{"info", ParamType::Object, Contract::SystemInfo, true};
constexpr ParamInfo kLogin{"login", ParamType::Object, Contract::LoginContext, true};
constexpr ParamInfo kConn{"conn", ParamType::Object, Contract::Connection, true};

}  // namespace

// Both members return objects. The interface name in each entry only describes the result;
// ResultType::Object is what marks it as an object, and neither entry has a put handler, so a
// property put ends in DISP_E_MEMBERNOTFOUND.
const DispatchTable& StrategyManagerTable() {
  static const DispatchTable table(
      "_clsStrategyManager", kIID__clsStrategyManager,
      {
          Member<&clsStrategyManager::GetSettleMaterials>("GetSettleMaterials", 0x60030000,
                                                          {kInfo, kLogin, kConn}, ResultType::Object,
                                                          "_ISettleMaterials", kSource),
          Member<&clsStrategyManager::GetAttachMode>("GetAttachMode", 0x60030001, {kInfo, kLogin, kConn},
                                                     ResultType::Object, "_IAttachMode", kSource),
      });
  return table;
}

}  // namespace tarnwick::server

// _clsStrategyManager: the dispatch interface of frame::clsStrategyManager.
#include "frame/clsStrategyManager.h"
#include "server/DispatchTables.h"
#include "server/Ids.h"

namespace tarnwick::server {
namespace {

using automation::ObjectRef;
using automation::Variant;
using Args = std::vector<Variant>;

constexpr ParamInfo kInfo{"info", ParamType::Object, Contract::SystemInfo, true};
constexpr ParamInfo kLogin{"login", ParamType::Object, Contract::LoginContext, true};
constexpr ParamInfo kConn{"conn", ParamType::Object, Contract::Connection, true};

template <typename Lookup>
Variant Strategy(const ObjectRef& self, Args& a, Lookup lookup) {
  ObjectRef info = a[0].ToObject();
  auto login = ArgAs<frame::LoginContext>(a[1]);
  auto conn = ArgAs<data::Connection>(a[2]);
  ObjectRef strategy = lookup(Self<frame::clsStrategyManager>(self), info, login, conn);
  a[0] = Variant(info);
  Back(a[1], login);
  Back(a[2], conn);
  return Variant(strategy);
}

Variant GetSettleMaterials(const ObjectRef& self, Args& a) {
  return Strategy(
      self, a,
      [](frame::clsStrategyManager& m, ObjectRef& info, frame::LoginContextRef& login,
         data::ConnectionRef& conn) { return ObjectRef(m.GetSettleMaterials(info, login, conn)); });
}

Variant GetAttachMode(const ObjectRef& self, Args& a) {
  return Strategy(self, a,
                  [](frame::clsStrategyManager& m, ObjectRef& info, frame::LoginContextRef& login,
                     data::ConnectionRef& conn) { return ObjectRef(m.GetAttachMode(info, login, conn)); });
}

}  // namespace

const DispatchTable& StrategyManagerTable() {
  static const DispatchTable table("_clsStrategyManager", kIID__clsStrategyManager,
                                   {
                                       {"GetSettleMaterials",
                                        0x60030000,
                                        {kInfo, kLogin, kConn},
                                        ResultType::Object,
                                        "_ISettleMaterials",
                                        GetSettleMaterials},
                                       {"GetAttachMode",
                                        0x60030001,
                                        {kInfo, kLogin, kConn},
                                        ResultType::Object,
                                        "_IAttachMode",
                                        GetAttachMode},
                                   });
  return table;
}

}  // namespace tarnwick::server

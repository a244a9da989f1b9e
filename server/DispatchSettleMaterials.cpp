// _ISettleMaterials: the dispatch interface of every standard-material strategy (frame::ISettleMaterials),
// the public interface class included.
#include "frame/contracts/ISettleMaterials.h"
#include "server/DispatchTables.h"
#include "server/Ids.h"

namespace tarnwick::server {
namespace {

using automation::ObjectRef;
using automation::Variant;
using Args = std::vector<Variant>;

Variant GetStandardMaterials(const ObjectRef& self, Args& a) {
  auto conn = ArgAs<data::Connection>(a[0]);
  auto in = ArgAs<data::Recordset>(a[1]);
  auto vo = ArgAs<frame::VoucherVO>(a[2]);
  const bool r = Self<frame::ISettleMaterials>(self).GetStandardMaterials(conn, in, vo);
  Back(a[0], conn);
  Back(a[1], in);
  Back(a[2], vo);
  return Variant(r);
}

Variant InitSettleMaterials(const ObjectRef& self, Args& a) {
  auto login = ArgAs<frame::LoginContext>(a[0]);
  auto conn = ArgAs<data::Connection>(a[1]);
  frame::SystemInfoRef info;
  if (a[2].ToObject())
    info = automation::RequireInterface<frame::SystemInfo>(a[2].ToObject(), "ISettleMaterials");
  const bool r = Self<frame::ISettleMaterials>(self).InitSettleMaterials(login, conn, info);
  Back(a[0], login);
  Back(a[1], conn);
  Back(a[2], info);
  return Variant(r);
}

}  // namespace

const DispatchTable& SettleMaterialsTable() {
  static const DispatchTable table("_ISettleMaterials", kIID__ISettleMaterials,
                                   {
                                       {"GetStandardMaterials",
                                        0x60030000,
                                        {{"conn", ParamType::Object, Contract::Connection, true},
                                         {"omInRS", ParamType::Object, Contract::Recordset, true},
                                         {"materialsVO", ParamType::Object, Contract::VoucherVO, true}},
                                        ResultType::Boolean,
                                        "",
                                        GetStandardMaterials},
                                       {"InitSettleMaterials",
                                        0x60030001,
                                        {{"login", ParamType::Object, Contract::LoginContext, true},
                                         {"conn", ParamType::Object, Contract::Connection, true},
                                         {"info", ParamType::Object, Contract::SystemInfo, true}},
                                        ResultType::Boolean,
                                        "",
                                        InitSettleMaterials},
                                   });
  return table;
}

}  // namespace tarnwick::server

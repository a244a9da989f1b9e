// _IAttachMode: the dispatch interface of every attach mode (frame::IAttachMode), the public interface
// class included.
#include "frame/contracts/IAttachMode.h"
#include "server/DispatchTables.h"
#include "server/Ids.h"

namespace tarnwick::server {
namespace {

using automation::ObjectRef;
using automation::Variant;
using Args = std::vector<Variant>;

constexpr ParamInfo kConn{"conn", ParamType::Object, Contract::Connection, true};
constexpr ParamInfo kOmOutRS{"omOutRS", ParamType::Object, Contract::Recordset, true};

Variant GetOMOutList(const ObjectRef& self, Args& a) {
  auto conn = ArgAs<data::Connection>(a[0]);
  auto in = ArgAs<data::Recordset>(a[1]);
  auto out = ArgAs<data::Recordset>(a[2]);
  const bool r = Self<frame::IAttachMode>(self).GetOMOutList(conn, in, out, a[3].AsInt32(), a[4].AsString());
  Back(a[0], conn);
  Back(a[1], in);
  Back(a[2], out);
  return Variant(r);
}

Variant GetMaterialItemByOMOutItem(const ObjectRef& self, Args& a) {
  auto vo = ArgAs<frame::VoucherVO>(a[0]);
  auto out = ArgAs<data::Recordset>(a[1]);
  frame::MaterialItemRef item = Self<frame::IAttachMode>(self).GetMaterialItemByOMOutItem(vo, out);
  Back(a[0], vo);
  Back(a[1], out);
  return Variant(ObjectRef(item));
}

Variant GetOMOutListByMaterialItem(const ObjectRef& self, Args& a) {
  auto item = ArgAs<frame::MaterialItem>(a[0]);
  auto out = ArgAs<data::Recordset>(a[1]);
  const bool r = Self<frame::IAttachMode>(self).GetOMOutListByMaterialItem(item, out);
  Back(a[0], item);
  Back(a[1], out);
  return Variant(r);
}

Variant InitAttachMode(const ObjectRef& self, Args& a) {
  auto login = ArgAs<frame::LoginContext>(a[0]);
  auto conn = ArgAs<data::Connection>(a[1]);
  frame::SystemInfoRef info;
  if (a[2].ToObject()) info = automation::RequireInterface<frame::SystemInfo>(a[2].ToObject(), "IAttachMode");
  const bool r = Self<frame::IAttachMode>(self).InitAttachMode(login, conn, info);
  Back(a[0], login);
  Back(a[1], conn);
  Back(a[2], info);
  return Variant(r);
}

}  // namespace

const DispatchTable& AttachModeTable() {
  static const DispatchTable table(
      "_IAttachMode", kIID__IAttachMode,
      {
          {"GetOMOutList",
           0x60030000,
           {kConn,
            {"omInRS", ParamType::Object, Contract::Recordset, true},
            kOmOutRS,
            {"mstype", ParamType::Int32},
            {"sWhere", ParamType::String, Contract::Any, false, true, ""}},
           ResultType::Boolean,
           "",
           GetOMOutList},
          {"GetMaterialItemByOMOutItem",
           0x60030001,
           {{"UnitMaterialsVO", ParamType::Object, Contract::VoucherVO, true}, kOmOutRS},
           ResultType::Object,
           "_MaterialItem",
           GetMaterialItemByOMOutItem},
          {"GetOMOutListByMaterialItem",
           0x60030002,
           {{"item", ParamType::Object, Contract::MaterialItem, true}, kOmOutRS},
           ResultType::Boolean,
           "",
           GetOMOutListByMaterialItem},
          {"InitAttachMode",
           0x60030003,
           {{"login", ParamType::Object, Contract::LoginContext, true},
            kConn,
            {"info", ParamType::Object, Contract::SystemInfo, true}},
           ResultType::Boolean,
           "",
           InitAttachMode},
      });
  return table;
}

}  // namespace tarnwick::server

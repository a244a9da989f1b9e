// _clsSettleStrategy: the dispatch interface of settle::clsSettleStrategy.
#include "frame/contracts/IErrorList.h"
#include "frame/contracts/ILoginContext.h"
#include "frame/contracts/IVoucherVO.h"
#include "platform/data/Connection.h"
#include "platform/data/Recordset.h"
#include "server/DispatchTables.h"
#include "server/Ids.h"
#include "settle/clsSettleStrategy.h"

namespace tarnwick::server {
namespace {

using automation::ObjectRef;
using automation::Variant;
using settle::clsSettleStrategy;
using Args = std::vector<Variant>;

constexpr ParamInfo kConn{"conn", ParamType::Object, Contract::Connection, true};
constexpr ParamInfo kUnitMaterialsVO{"UnitMaterialsVO", ParamType::Object, Contract::VoucherVO, true};
constexpr ParamInfo kMaterialsVO{"materialsVO", ParamType::Object, Contract::VoucherVO, true};
constexpr ParamInfo kOmInRS{"omInRS", ParamType::Object, Contract::Recordset, true};
constexpr ParamInfo kOmOutRS{"omOutRS", ParamType::Object, Contract::Recordset, true};
constexpr ParamInfo kMstype{"mstype", ParamType::Int32};
constexpr ParamInfo kErrs{"errs", ParamType::Object, Contract::ErrorList, true};

Variant AllowSettle(const ObjectRef& self, Args& a) {
  auto conn = ArgAs<data::Connection>(a[0]);
  auto vo = ArgAs<frame::VoucherVO>(a[1]);
  auto in = ArgAs<data::Recordset>(a[2]);
  auto out = ArgAs<data::Recordset>(a[3]);
  auto errs = ArgAs<frame::ErrorList>(a[5]);
  const bool r = Self<clsSettleStrategy>(self).AllowSettle(conn, vo, in, out, a[4].AsInt32(), errs);
  Back(a[0], conn);
  Back(a[1], vo);
  Back(a[2], in);
  Back(a[3], out);
  Back(a[5], errs);
  return Variant(r);
}

Variant BatchMaterialSettle(const ObjectRef& self, Args& a) {
  auto conn = ArgAs<data::Connection>(a[0]);
  int32_t count = a[2].AsInt32();
  auto errs = ArgAs<frame::ErrorList>(a[4]);
  const int32_t r =
      Self<clsSettleStrategy>(self).BatchMaterialSettle(conn, a[1].AsString(), count, a[3].AsInt32(), errs);
  Back(a[0], conn);
  Back(a[4], errs);
  a[2] = Variant(count);
  return Variant(r);
}

Variant CheckOMOut(const ObjectRef& self, Args& a) {
  auto vo = ArgAs<frame::VoucherVO>(a[0]);
  auto in = ArgAs<data::Recordset>(a[1]);
  auto out = ArgAs<data::Recordset>(a[2]);
  auto errs = ArgAs<frame::ErrorList>(a[4]);
  const bool r = Self<clsSettleStrategy>(self).CheckOMOut(vo, in, out, a[3].AsInt32(), errs, a[5].AsString());
  Back(a[0], vo);
  Back(a[1], in);
  Back(a[2], out);
  Back(a[4], errs);
  return Variant(r);
}

Variant GetOMOutListForSettle(const ObjectRef& self, Args& a) {
  auto conn = ArgAs<data::Connection>(a[0]);
  auto in = ArgAs<data::Recordset>(a[1]);
  auto out = ArgAs<data::Recordset>(a[2]);
  const bool r =
      Self<clsSettleStrategy>(self).GetOMOutListForSettle(conn, in, out, a[3].AsInt32(), a[4].AsString());
  Back(a[0], conn);
  Back(a[1], in);
  Back(a[2], out);
  return Variant(r);
}

Variant GetStandardMaterialsForSettle(const ObjectRef& self, Args& a) {
  auto conn = ArgAs<data::Connection>(a[0]);
  auto in = ArgAs<data::Recordset>(a[1]);
  auto vo = ArgAs<frame::VoucherVO>(a[2]);
  const bool r = Self<clsSettleStrategy>(self).GetStandardMaterialsForSettle(conn, in, vo);
  Back(a[0], conn);
  Back(a[1], in);
  Back(a[2], vo);
  return Variant(r);
}

Variant InitStrategy(const ObjectRef& self, Args& a) {
  ObjectRef info = a[0].ToObject();
  auto login = ArgAs<frame::LoginContext>(a[1]);
  auto conn = ArgAs<data::Connection>(a[2]);
  const bool r = Self<clsSettleStrategy>(self).InitStrategy(info, login, conn);
  a[0] = Variant(info);
  Back(a[1], login);
  Back(a[2], conn);
  return Variant(r);
}

Variant SpreadUsedMaterialsForOMIn(const ObjectRef& self, Args& a) {
  auto vo = ArgAs<frame::VoucherVO>(a[0]);
  auto in = ArgAs<data::Recordset>(a[1]);
  auto out = ArgAs<data::Recordset>(a[2]);
  auto errs = ArgAs<frame::ErrorList>(a[4]);
  const bool r = Self<clsSettleStrategy>(self).SpreadUsedMaterialsForOMIn(vo, in, out, a[3].AsInt32(), errs);
  Back(a[0], vo);
  Back(a[1], in);
  Back(a[2], out);
  Back(a[4], errs);
  return Variant(r);
}

}  // namespace

const DispatchTable& SettleStrategyTable() {
  static const DispatchTable table(
      "_clsSettleStrategy", kIID__clsSettleStrategy,
      {
          {"AllowSettle",
           0x60030002,
           {kConn, kUnitMaterialsVO, kOmInRS, kOmOutRS, kMstype, kErrs},
           ResultType::Boolean,
           "",
           AllowSettle},
          {"BatchMaterialSettle",
           0x60030003,
           {kConn,
            {"sOMInWhere", ParamType::String},
            {"OMInCount", ParamType::Int32, Contract::Any, true},
            kMstype,
            kErrs},
           ResultType::Int32,
           "",
           BatchMaterialSettle},
          {"CheckOMOut",
           0x60030004,
           {kUnitMaterialsVO, kOmInRS, kOmOutRS, kMstype, kErrs, {"sKey", ParamType::String}},
           ResultType::Boolean,
           "",
           CheckOMOut},
          {"GetOMOutListForSettle",
           0x60030005,
           {kConn, kOmInRS, kOmOutRS, kMstype, {"sWhere", ParamType::String, Contract::Any, false, true, ""}},
           ResultType::Boolean,
           "",
           GetOMOutListForSettle},
          {"GetStandardMaterialsForSettle",
           0x60030006,
           {kConn, kOmInRS, kMaterialsVO},
           ResultType::Boolean,
           "",
           GetStandardMaterialsForSettle},
          {"InitStrategy",
           0x60030007,
           {{"info", ParamType::Object, Contract::SystemInfo, true},
            {"login", ParamType::Object, Contract::LoginContext, true},
            kConn},
           ResultType::Boolean,
           "",
           InitStrategy},
          {"SpreadUsedMaterialsForOMIn",
           0x60030008,
           {kUnitMaterialsVO, kOmInRS, kOmOutRS, kMstype, kErrs},
           ResultType::Boolean,
           "",
           SpreadUsedMaterialsForOMIn},
      });
  return table;
}

}  // namespace tarnwick::server

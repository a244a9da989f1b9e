// _clsSettleStrategy: the dispatch interface of settle::clsSettleStrategy.
#include "frame/contracts/IErrorList.h"
#include "frame/contracts/ILoginContext.h"
#include "frame/contracts/IVoucherVO.h"
#include "platform/data/Connection.h"
#include "platform/data/Recordset.h"
#include "server/DispatchTables.h"
#include "server/Ids.h"
#include "server/MemberBinder.h"
#include "settle/clsSettleStrategy.h"

namespace tarnwick::server {
namespace {

using settle::clsSettleStrategy;

constexpr const char* kSource = "clsSettleStrategy";

// The final true in these object parameters is byRef. After a successful call the caller's
// variable is stored again only if it was passed by reference and the member left a different
// object in the argument.
constexpr ParamInfo kConn{"conn", ParamType::Object, Contract::Connection, true};
constexpr ParamInfo kUnitMaterialsVO{"UnitMaterialsVO", ParamType::Object, Contract::VoucherVO, true};
constexpr ParamInfo kMaterialsVO{"materialsVO", ParamType::Object, Contract::VoucherVO, true};
constexpr ParamInfo kOmInRS{"omInRS", ParamType::Object, Contract::Recordset, true};
constexpr ParamInfo kOmOutRS{"omOutRS", ParamType::Object, Contract::Recordset, true};
// By value: a change the member makes to its copy does not reach the caller.
constexpr ParamInfo kMstype{"mstype", ParamType::Int32};
constexpr ParamInfo kErrs{"errs", ParamType::Object, Contract::ErrorList, true};

}  // namespace

// Dispatch identifiers must stay unique within the table, because FindById returns the first match
// and would hide a later duplicate. InitStrategy takes info, login, conn, whereas
// InitSettleMaterials takes login, conn, info; with positional arguments the two orders must not
// be mixed up.
const DispatchTable& SettleStrategyTable() {
  // GetOMOutListForSettle has five parameters, four of them required. Four arguments leave sWhere
  // at its empty default; six put the result slot in rgvarg[0]. With five, rgvarg[0] is sWhere,
  // unless pVarResult is null and it is a writable by-reference VARIANT, which makes it the result
  // slot. OMInCount is the one in/out number here: it is written back when its value differs from
  // the one decoded before the call.
  static const DispatchTable table(
      "_clsSettleStrategy", kIID__clsSettleStrategy,
      {
          Member<&clsSettleStrategy::AllowSettle>(
              "AllowSettle", 0x60030002, {kConn, kUnitMaterialsVO, kOmInRS, kOmOutRS, kMstype, kErrs},
              ResultType::Boolean, "", kSource),
          Member<&clsSettleStrategy::BatchMaterialSettle>(
              "BatchMaterialSettle", 0x60030003,
              {kConn,
               {"sOMInWhere", ParamType::String},
               {"OMInCount", ParamType::Int32, Contract::Any, true},
               kMstype,
               kErrs},
              ResultType::Int32, "", kSource),
          Member<&clsSettleStrategy::CheckOMOut>(
              "CheckOMOut", 0x60030004,
              {kUnitMaterialsVO, kOmInRS, kOmOutRS, kMstype, kErrs, {"sKey", ParamType::String}},
              ResultType::Boolean, "", kSource),
          Member<&clsSettleStrategy::GetOMOutListForSettle>(
              "GetOMOutListForSettle", 0x60030005,
              {kConn,
               kOmInRS,
               kOmOutRS,
               kMstype,
               {"sWhere", ParamType::String, Contract::Any, false, true, ""}},
              ResultType::Boolean, "", kSource),
          Member<&clsSettleStrategy::GetStandardMaterialsForSettle>(
              "GetStandardMaterialsForSettle", 0x60030006, {kConn, kOmInRS, kMaterialsVO},
              ResultType::Boolean, "", kSource),
          Member<&clsSettleStrategy::InitStrategy>(
              "InitStrategy", 0x60030007,
              {{"info", ParamType::Object, Contract::SystemInfo, true},
               {"login", ParamType::Object, Contract::LoginContext, true},
               kConn},
              ResultType::Boolean, "", kSource),
          Member<&clsSettleStrategy::SpreadUsedMaterialsForOMIn>(
              "SpreadUsedMaterialsForOMIn", 0x60030008, {kUnitMaterialsVO, kOmInRS, kOmOutRS, kMstype, kErrs},
              ResultType::Boolean, "", kSource),
      });
  return table;
}

}  // namespace tarnwick::server

// _ISettleMaterials: the dispatch interface of every standard-material strategy (frame::ISettleMaterials),
// the public interface class included.
#include "frame/contracts/ISettleMaterials.h"
#include "server/DispatchTables.h"
#include "server/Ids.h"
#include "server/MemberBinder.h"

namespace tarnwick::server {
namespace {

using frame::ISettleMaterials;

// Both entries below pass this name to Member. The table's own name, with the leading underscore,
// is separate: DispatchTable::Invoke uses it as the source when a member throws a standard
// exception that is not an automation Error.
constexpr const char* kSource = "ISettleMaterials";

constexpr ParamInfo kConn{"conn", ParamType::Object, Contract::Connection, true};

}  // namespace

// Builds the table on the first call and hands out that one instance from then on. Arguments are
// matched by position alone, so each parameter list must keep the order of the C++ member: for
// GetStandardMaterials called with three arguments and no result slot, conn is rgvarg[2]; with a
// slot it is rgvarg[3].
const DispatchTable& SettleMaterialsTable() {
  static const DispatchTable table("_ISettleMaterials", kIID__ISettleMaterials,
                                   {
                                       Member<&ISettleMaterials::GetStandardMaterials>(
                                           "GetStandardMaterials", 0x60030000,
                                           {kConn,
                                            {"omInRS", ParamType::Object, Contract::Recordset, true},
                                            {"materialsVO", ParamType::Object, Contract::VoucherVO, true}},
                                           ResultType::Boolean, "", kSource),
                                       Member<&ISettleMaterials::InitSettleMaterials>(
                                           "InitSettleMaterials", 0x60030001,
                                           {{"login", ParamType::Object, Contract::LoginContext, true},
                                            kConn,
                                            {"info", ParamType::Object, Contract::SystemInfo, true}},
                                           ResultType::Boolean, "", kSource),
                                   });
  return table;
}

}  // namespace tarnwick::server

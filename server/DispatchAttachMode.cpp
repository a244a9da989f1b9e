// _IAttachMode: the dispatch interface of every attach mode (frame::IAttachMode), the public interface
// class included.
#include "frame/contracts/IAttachMode.h"
#include "server/DispatchTables.h"
#include "server/Ids.h"
#include "server/MemberBinder.h"

namespace tarnwick::server {
namespace {

using frame::IAttachMode;

constexpr const char* kSource = "IAttachMode";

// Descriptors used by more than one member are shared: a change to this one alters both
// GetOMOutList and InitAttachMode, and kOmOutRS reaches three members.
constexpr ParamInfo kConn{"conn", ParamType::Object, Contract::Connection, true};
constexpr ParamInfo kOmOutRS{"omOutRS", ParamType::Object, Contract::Recordset, true};

}  // namespace

// Each method is bound by its member pointer, while its parameter names, types and contracts are
// written out by hand in call order, so a changed signature in IAttachMode needs its list changed
// too. Clients may keep the numeric member identifiers; a new member takes a number after
// 0x60030003 and the existing ones stay.
const DispatchTable& AttachModeTable() {
  // Built on the first call, once even when threads race for it, and kept until static
  // destruction. DispatchObject stores a plain reference to its table and relies on that lifetime.
  static const DispatchTable table(
      "_IAttachMode", kIID__IAttachMode,
      {
          Member<&IAttachMode::GetOMOutList>("GetOMOutList", 0x60030000,
                                             {kConn,
                                              {"omInRS", ParamType::Object, Contract::Recordset, true},
                                              kOmOutRS,
                                              {"mstype", ParamType::Int32},
                                              {"sWhere", ParamType::String, Contract::Any, false, true, ""}},
                                             ResultType::Boolean, "", kSource),
          Member<&IAttachMode::GetMaterialItemByOMOutItem>(
              "GetMaterialItemByOMOutItem", 0x60030001,
              {{"UnitMaterialsVO", ParamType::Object, Contract::VoucherVO, true}, kOmOutRS},
              ResultType::Object, "_MaterialItem", kSource),
          Member<&IAttachMode::GetOMOutListByMaterialItem>(
              "GetOMOutListByMaterialItem", 0x60030002,
              {{"item", ParamType::Object, Contract::MaterialItem, true}, kOmOutRS}, ResultType::Boolean, "",
              kSource),
          Member<&IAttachMode::InitAttachMode>("InitAttachMode", 0x60030003,
                                               {{"login", ParamType::Object, Contract::LoginContext, true},
                                                kConn,
                                                {"info", ParamType::Object, Contract::SystemInfo, true}},
                                               ResultType::Boolean, "", kSource),
      });
  return table;
}

}  // namespace tarnwick::server

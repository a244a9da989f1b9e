/*
 * Holds the table of classes the server can create, keyed by CLSID, and sets up what creation and
 * dispatch rely on. FindServerClass picks an entry, whose factory either asks the ClassRegistry
 * for a ProgID or constructs the object directly. PrepareServer registers the component's classes
 * and ties C++ types to their dispatch tables, so it belongs before the first use of a
 * registry-backed factory.
 */
#include "server/ClassCatalog.h"

#include <mutex>

#include "frame/clsStrategyManager.h"
#include "frame/contracts/IAttachMode.h"
#include "frame/contracts/IErrorList.h"
#include "frame/contracts/ISettleMaterials.h"
#include "frame/contracts/IVoucherVO.h"
#include "frame/contracts/ProgIds.h"
#include "platform/automation/ClassRegistry.h"
#include "platform/data/Recordset.h"
#include "server/DispatchTables.h"
#include "server/Ids.h"
#include "server/ObjectBridge.h"
#include "server/ServerConnection.h"
#include "settle/Registration.h"
#include "settle/clsSettleStrategy.h"
#include "suite/ErrorList.h"
#include "suite/SystemInfo.h"

namespace tarnwick::server {
namespace {

using automation::ObjectRef;

ObjectRef FromRegistry(const char* progId) {
  return automation::ClassRegistry::Instance().Create(progId);
}

// Registers a matcher that recognises T by dynamic_cast, so objects of classes derived from T
// match too. A null reference or another type yields nullptr, and the table function is called
// only on a match.
template <typename T>
void MatchTable(const DispatchTable& (*table)()) {
  RegisterTableMatcher([table](const ObjectRef& object) -> const DispatchTable* {
    return dynamic_cast<T*>(object.get()) != nullptr ? &table() : nullptr;
  });
}

}  // namespace

const std::vector<ServerClass>& ServerClasses() {
  // Built on the first call and const from then on, so the pointers FindServerClass hands out stay
  // valid until the program ends. Building the list creates none of the objects; the lambdas run
  // only when a caller invokes them.
  static const std::vector<ServerClass> classes = {
      {"clsSettleStrategy", frame::progid::kSettleStrategy, kCLSID_clsSettleStrategy, "_clsSettleStrategy",
       kIID__clsSettleStrategy, true, [] { return FromRegistry(frame::progid::kSettleStrategy); }},
      {"clsStrategyManager", frame::progid::kStrategyManager, kCLSID_clsStrategyManager,
       "_clsStrategyManager", kIID__clsStrategyManager, true,
       [] { return FromRegistry(frame::progid::kStrategyManager); }},
      {"ISettleMaterials", frame::progid::kISettleMaterials, kCLSID_ISettleMaterials, "_ISettleMaterials",
       kIID__ISettleMaterials, true, [] { return FromRegistry(frame::progid::kISettleMaterials); }},
      {"IAttachMode", frame::progid::kIAttachMode, kCLSID_IAttachMode, "_IAttachMode", kIID__IAttachMode,
       true, [] { return FromRegistry(frame::progid::kIAttachMode); }},
      {"Connection", "Tarnwick.Connection", kCLSID_Connection, "_Connection", kIID__Connection, false,
       [] { return ObjectRef(std::make_shared<ServerConnection>()); }},
      {"Recordset", "Tarnwick.Recordset", kCLSID_Recordset, "_Recordset", kIID__Recordset, false,
       [] { return ObjectRef(data::NewRecordset()); }},
      {"VoucherVO", "Tarnwick.VoucherVO", kCLSID_VoucherVO, "_VoucherVO", kIID__VoucherVO, false,
       [] { return FromRegistry(frame::progid::kVoucherVO); }},
      {"ErrorList", "Tarnwick.ErrorList", kCLSID_ErrorList, "_ErrorList", kIID__ErrorList, false,
       [] { return ObjectRef(std::make_shared<suite::ErrorList>()); }},
      {"SystemInfo", "Tarnwick.SystemInfo", kCLSID_SystemInfo, "_SystemInfo", kIID__SystemInfo, false,
       [] { return ObjectRef(std::make_shared<suite::SystemInfo>()); }},
  };
  return classes;
}

// Compares CLSIDs one by one in list order and returns the first match, or nullptr for an unknown
// CLSID. The entry belongs to the catalog, and callers must not free it.
const ServerClass* FindServerClass(const CLSID& clsid) {
  for (const ServerClass& c : ServerClasses()) {
    if (SameGuid(c.clsid, clsid)) return &c;
  }
  return nullptr;
}

void PrepareServer() {
  static std::once_flag once;
  // Concurrent callers wait until the first run has finished. If the run throws, the flag stays
  // unset and the next call starts again from the top, repeating registrations already made.
  std::call_once(once, [] {
    settle::RegisterComponentClasses();
    // Most specific first: a strategy class is also an automation::Object, and nothing here should
    // fall through to the by-name table while it has a typed one.
    MatchTable<settle::clsSettleStrategy>(SettleStrategyTable);
    MatchTable<frame::clsStrategyManager>(StrategyManagerTable);
    MatchTable<frame::ISettleMaterials>(SettleMaterialsTable);
    MatchTable<frame::IAttachMode>(AttachModeTable);
    MatchTable<data::Connection>(ConnectionTable);
    MatchTable<data::Recordset>(RecordsetTable);
    MatchTable<frame::VoucherVO>(VoucherVOTable);
    // Items and their list have dispatch tables but no entry in ServerClasses, so FindServerClass
    // does not offer them for creation.
    MatchTable<frame::MaterialItem>(MaterialItemTable);
    MatchTable<frame::MaterialItemList>(MaterialItemListTable);
    // The match is on the frame types, while the catalog's factories construct the suite classes
    // of the same names.
    MatchTable<frame::ErrorList>(ErrorListTable);
    MatchTable<frame::SystemInfo>(SystemInfoTable);
  });
}

}  // namespace tarnwick::server

// The member tables of the classes this library exposes through dispatch, one per interface. The
// public interfaces carry the dispatch identifiers of the type library; this library's own outside
// objects number their members from 0x60030000 in the same way. docs/typelib.md describes them all.
#pragma once

#include "server/DispatchTable.h"

namespace tarnwick::server {

const DispatchTable& SettleStrategyTable();   // _clsSettleStrategy
const DispatchTable& StrategyManagerTable();  // _clsStrategyManager
const DispatchTable& SettleMaterialsTable();  // _ISettleMaterials
const DispatchTable& AttachModeTable();       // _IAttachMode

const DispatchTable& ConnectionTable();        // _Connection
const DispatchTable& RecordsetTable();         // _Recordset
const DispatchTable& VoucherVOTable();         // _VoucherVO
const DispatchTable& MaterialItemTable();      // _MaterialItem
const DispatchTable& MaterialItemListTable();  // _MaterialItemList
const DispatchTable& ErrorListTable();         // _ErrorList
const DispatchTable& SystemInfoTable();        // _SystemInfo

// The object a member is called on, as its class. Raises Type mismatch (13) when it is none.
template <typename T>
T& Self(const automation::ObjectRef& self) {
  auto* typed = dynamic_cast<T*>(self.get());
  if (typed == nullptr) automation::Raise(automation::errc::kTypeMismatch, "Tarnwick");
  return *typed;
}

// Writes an in/out object argument back into its slot.
template <typename T>
void Back(automation::Variant& slot, const std::shared_ptr<T>& object) {
  slot = automation::Variant(automation::ObjectRef(object));
}

}  // namespace tarnwick::server

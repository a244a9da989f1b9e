// clsInvAttachMode: ties issue rows to material items by inventory code and by the free items that the
// inventory's master record marks as configured. It is iSettleAttachMode 2, and the fallback of the
// by-order mode. The list holds the open issues to the receipt's vendor. An issued material without a
// standard item gets a new item with standard quantity 0.
//
// Which free items count is read from Inventory once per code per object and kept in inventoryCache_ (and,
// once found there, in configuredByCode_).
// Errors: none caught. A code missing from Inventory raises an error carrying the fixed text
// fixed_text::kInventoryNotFound (frame/FixedTexts.h) and is looked up again next time.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "attach/OwnedAttachMode.h"
#include "attach/clsBaseAttachMode.h"
#include "frame/contracts/FieldNames.h"
#include "frame/contracts/IAttachMode.h"
#include "frame/contracts/IErrorList.h"

namespace tarnwick::attach {

class clsInvAttachMode final : public OwnedAttachMode {
 public:
  using OwnedAttachMode::InitAttachMode;
  std::string ClassName() const override { return "clsInvAttachMode"; }

  bool GetOMOutList(data::ConnectionRef& conn, data::RecordsetRef& omInRS, data::RecordsetRef& omOutRS,
                    int32_t mstype, std::string sWhere) override;
  frame::MaterialItemRef GetMaterialItemByOMOutItem(frame::VoucherVORef& UnitMaterialsVO,
                                                    data::RecordsetRef& omOutRS) override;
  bool GetOMOutListByMaterialItem(frame::MaterialItemRef& item, data::RecordsetRef& omOutRS) override;
  bool InitAttachMode(frame::LoginContextRef& login, data::ConnectionRef& conn,
                      frame::SystemInfoRef& info) override;

 private:
  using ConfiguredFree = frame::field::FreeItems<bool>;  // [i-1]: free item i is configured

  void InitInventoryCache();
  void CacheInventoryRow(data::Recordset& rs);
  // Finds (or reads and caches) the Inventory row of code; returns its configured free items.
  ConfiguredFree LookupInventory(const automation::Variant& code);
  frame::ErrorList& Checks();

  frame::LoginContextRef login_;
  frame::SystemInfoRef info_;
  data::ConnectionRef conn_;
  std::shared_ptr<clsBaseAttachMode> baseMode_;
  frame::ErrorListRef errors_;
  data::RecordsetRef inventoryCache_;
  // What the cache's filter found for each code asked before. Its rows never change once read, and a
  // tick of a row without an item asks for its code each time.
  std::unordered_map<std::string, ConfiguredFree> configuredByCode_;
  std::string xpath_;  // the search of GetMaterialItemByOMOutItem
};

}  // namespace tarnwick::attach

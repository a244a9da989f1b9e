#include "attach/clsInvAttachMode.h"

#include <string>
#include <string_view>
#include <vector>

#include "attach/SqlText.h"
#include "frame/FixedTexts.h"
#include "frame/contracts/FieldNames.h"
#include "frame/contracts/ProgIds.h"
#include "frame/modPublic.h"
#include "platform/automation/ClassRegistry.h"

namespace tarnwick::attach {

namespace field = frame::field;

namespace {

using frame::NullToBool;
using frame::NullToLng;
using frame::NullToStr;

constexpr const char* kInventoryColumns =
    "cinvcode,bConfigFree1,bConfigFree2,bConfigFree3,bConfigFree4,bConfigFree5,bConfigFree6,bConfigFree7,"
    "bConfigFree8,bConfigFree9,bConfigFree10";

}  // namespace

bool clsInvAttachMode::InitAttachMode(frame::LoginContextRef& login, data::ConnectionRef& conn,
                                      frame::SystemInfoRef& info) {
  login_ = login;
  conn_ = conn;
  info_ = info;
  if (owner_.expired()) owner_ = weak_from_this();
  baseMode_ = std::make_shared<clsBaseAttachMode>();
  baseMode_->InitAttachMode(login, conn, info, owner_.lock());
  InitInventoryCache();
  return true;
}

void clsInvAttachMode::InitInventoryCache() {
  if (!conn_) automation::Raise(automation::errc::kObjectNotSet, ClassName(), "the connection is not set");
  auto cache = data::NewRecordset();
  cache->SetCursorLocation(data::CursorLocation::Client);
  cache->Open(std::string("select ") + kInventoryColumns + " from Inventory where cinvcode is null", *conn_,
              data::CursorType::Static, data::LockType::BatchOptimistic);
  cache->Detach();
  inventoryCache_ = std::move(cache);
  configuredByCode_.clear();
}

void clsInvAttachMode::CacheInventoryRow(data::Recordset& rs) {
  const int32_t columns = inventoryCache_->FieldCount();
  std::vector<automation::Variant> values;
  values.reserve(static_cast<size_t>(columns));
  for (int16_t p = 0; p < columns; ++p) values.push_back(rs.Value(p));
  // A row goes into the cache whole or not at all: a half-copied row would answer every later lookup of
  // the code with the wrong free items. Each row is committed once complete, so that cancelling drops
  // only the row being added.
  inventoryCache_->AddNew();
  try {
    for (int16_t p = 0; p < columns; ++p) inventoryCache_->SetValue(p, values[static_cast<size_t>(p)]);
    inventoryCache_->Update();
    inventoryCache_->UpdateBatch();
  } catch (const std::exception&) {
    inventoryCache_->CancelBatch();
    throw;
  }
}

frame::ErrorList& clsInvAttachMode::Checks() {
  if (!errors_) {
    errors_ = automation::ClassRegistry::Instance().CreateAs<frame::ErrorList>(frame::progid::kErrorList);
  }
  return *errors_;
}

clsInvAttachMode::ConfiguredFree clsInvAttachMode::LookupInventory(const automation::Variant& code) {
  const std::string text = NullToStr(code);
  if (const auto known = configuredByCode_.find(text); known != configuredByCode_.end()) return known->second;
  inventoryCache_->SetFilter("cinvcode='" + DoubleQuotes(text) + "'");
  if (inventoryCache_->IsEOF()) {
    auto rs = data::NewRecordset();
    rs->SetCursorLocation(data::CursorLocation::Client);
    rs->Open(std::string("select ") + kInventoryColumns +
                 " from Inventory where cinvcode=" + SqlUnicodeLiteral(text),
             *conn_, data::CursorType::Unspecified, data::LockType::Unspecified);
    Checks().Ensure(!(rs->IsBOF() && rs->IsEOF()), frame::fixed_text::kInventoryNotFound);
    CacheInventoryRow(*rs);
    rs->Close();
  }
  ConfiguredFree configured{};
  for (size_t f = 0; f < configured.size(); ++f)
    configured[f] = NullToBool(inventoryCache_->Value(static_cast<int32_t>(1 + f)));
  configuredByCode_.emplace(text, configured);
  return configured;
}

bool clsInvAttachMode::GetOMOutList(data::ConnectionRef& conn, data::RecordsetRef& omInRS,
                                    data::RecordsetRef& omOutRS, int32_t mstype, std::string sWhere) {
  if (!omInRS)
    automation::Raise(automation::errc::kObjectNotSet, ClassName(), "the receipt recordset is not set");
  const std::string vendor =
      "recordoutlist.cvencode=" + SqlUnicodeLiteral(NullToStr(omInRS->Value(field::kCVenCode)));
  std::string condition = TrimBlanks(sWhere).empty() ? " " + vendor : sWhere + " and " + vendor;
  return baseMode_->GetOMOutList(conn, omInRS, omOutRS, mstype, std::move(condition));
}

frame::MaterialItemRef clsInvAttachMode::GetMaterialItemByOMOutItem(frame::VoucherVORef& UnitMaterialsVO,
                                                                    data::RecordsetRef& omOutRS) {
  if (!omOutRS || !UnitMaterialsVO) automation::Raise(automation::errc::kObjectNotSet, ClassName());
  const int32_t index = NullToLng(omOutRS->Value(field::kItemIndex));
  if (index > 0) return UnitMaterialsVO->Item(index);

  const automation::Variant code = omOutRS->Value(field::kCInvCode);
  const ConfiguredFree configured = LookupInventory(code);
  // Written into a buffer of the object's own, which keeps its capacity from one tick to the next.
  std::string& xpath = xpath_;
  xpath.assign("//z:row[@cinvcode=");
  AppendXPathLiteral(xpath, NullToStr(code));
  for (size_t f = 0; f < configured.size(); ++f) {
    if (!configured[f]) continue;
    const std::string_view name = field::kFreeItemNames[f];
    xpath += " and @";
    xpath += name;
    xpath += '=';
    AppendXPathLiteral(xpath, NullToStr(omOutRS->Value(name)));
  }
  xpath += ']';
  if (frame::MaterialItemRef match = UnitMaterialsVO->SelectFirstItem(xpath)) return match;

  // No standard item for this material: a new one with standard quantity 0, found by the next issue
  // row of the same material.
  frame::MaterialItemRef item = UnitMaterialsVO->AddItem();
  item->SetValue(field::kCInvCode, code);
  for (size_t f = 0; f < configured.size(); ++f) {
    if (configured[f]) item->SetValue(field::kFreeItemNames[f], omOutRS->Value(field::kFreeItemNames[f]));
  }
  item->SetValue(field::kIQuantity, 0.0);
  return item;
}

bool clsInvAttachMode::GetOMOutListByMaterialItem(frame::MaterialItemRef& item, data::RecordsetRef& omOutRS) {
  if (!item || !omOutRS) automation::Raise(automation::errc::kObjectNotSet, ClassName());
  const automation::Variant code = item->Value(field::kCInvCode);
  const ConfiguredFree configured = LookupInventory(code);
  std::string filter = "cinvcode='" + DoubleQuotes(NullToStr(code)) + "'";
  for (size_t f = 0; f < configured.size(); ++f) {
    if (!configured[f]) continue;
    const std::string_view column = field::kFreeItemNames[f];
    const std::string value = NullToStr(item->Value(column));
    // A Null free item and an empty one are the same free item (as in the value object's search), so an
    // empty value also selects the rows that hold Null.
    if (value.empty()) {
      filter.append(" and (").append(column).append("='' or ").append(column).append("=Null)");
    } else {
      filter.append(" and ").append(column).append("='").append(DoubleQuotes(value)).append("'");
    }
  }
  omOutRS->SetFilter(filter);
  return true;
}

}  // namespace tarnwick::attach

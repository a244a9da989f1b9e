#include "workbench/WorkingSettlement.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "frame/contracts/ILoginContext.h"
#include "frame/modPublic.h"
#include "platform/automation/Error.h"
#include "settle/Registration.h"
#include "settle/clsSettleStrategy.h"
#include "suite/ErrorList.h"
#include "suite/LoginContext.h"
#include "suite/SystemInfo.h"
#include "suite/VoucherVO.h"
#include "workbench/ApiError.h"
#include "workbench/WorkbenchTexts.h"

namespace tarnwick::workbench {
namespace {

using automation::Variant;
using data::FieldType;
using frame::NullToDbl;
using frame::NullToLng;
using frame::NullToStr;

constexpr const char* kFreeNames[10] = {"cfree1", "cfree2", "cfree3", "cfree4", "cfree5",
                                        "cfree6", "cfree7", "cfree8", "cfree9", "cfree10"};

std::string KindName(suite::ErrorList::Kind kind) {
  switch (kind) {
    case suite::ErrorList::Kind::Entry:
      return "entry";
    case suite::ErrorList::Kind::Runtime:
      return "runtime";
    case suite::ErrorList::Kind::Error:
      break;
  }
  return "error";
}

// The value object as AllowSettle sees it during a check: each item it asks for becomes the item that
// the entries recorded next are about, so that the page can show every entry beside its material.
class ItemTrackingVO final : public frame::VoucherVO {
 public:
  ItemTrackingVO(frame::VoucherVORef inner, int32_t& current) : inner_(std::move(inner)), current_(current) {}
  std::string ClassName() const override { return inner_->ClassName(); }
  int32_t ItemCount() const override { return inner_->ItemCount(); }
  frame::MaterialItemRef Item(int32_t position) override {
    current_ = position;
    return inner_->Item(position);
  }
  Variant ItemValue(int32_t position, std::string_view name) const override {
    return inner_->ItemValue(position, name);
  }
  double SumItemValues(int32_t count, std::string_view name) const override {
    return inner_->SumItemValues(count, name);
  }
  Variant HeadValue(std::string_view name) const override { return inner_->HeadValue(name); }
  void SetHeadValue(std::string_view name, const Variant& value) override { inner_->SetHeadValue(name, value); }
  frame::MaterialItemRef AddItem() override { return inner_->AddItem(); }
  frame::MaterialItemListRef SelectItems(std::string_view xpath) override { return inner_->SelectItems(xpath); }
  frame::MaterialItemRef SelectFirstItem(std::string_view xpath) override {
    return inner_->SelectFirstItem(xpath);
  }
  void Clear() override { inner_->Clear(); }

 private:
  frame::VoucherVORef inner_;
  int32_t& current_;
};

// An error list that records each entry with the item the check was at.
class ItemTaggedErrors final : public suite::ErrorList {
 public:
  explicit ItemTaggedErrors(const int32_t& current) : current_(current) {}
  void AddError(std::string_view text, const automation::ObjectRef& errorObject) override {
    suite::ErrorList::AddError(text, errorObject);
    items_.push_back(current_);
  }
  void AddEntry(std::string_view text) override {
    suite::ErrorList::AddEntry(text);
    items_.push_back(current_);
  }
  void AddRuntimeError(const automation::Error& error, int32_t first, int32_t second) override {
    suite::ErrorList::AddRuntimeError(error, first, second);
    items_.push_back(0);
  }
  int32_t ItemOf(size_t entry) const { return entry < items_.size() ? items_[entry] : 0; }

 private:
  const int32_t& current_;
  std::vector<int32_t> items_;
};

std::string FreeItemsOf(const std::function<Variant(const char*)>& value) {
  std::string text;
  for (const char* name : kFreeNames) {
    const Variant v = value(name);
    if (v.IsNull() || v.IsEmpty()) continue;
    const std::string s = v.ToString();
    if (s.empty()) continue;
    if (!text.empty()) text += "/";
    text += s;
  }
  return text;
}

// The receipt as the host's receipt row set, on its one row; a reversal offers it with its quantity
// negated, so that the standard materials are what it releases.
data::RecordsetRef ReceiptRecordset(data::Connection& conn, const ReceiptHeader& receipt, bool reverse) {
  data::RecordsetRef rs = data::NewRecordset();
  rs->AppendField("id", FieldType::Integer);
  rs->AppendField("ccode", FieldType::Text);
  rs->AppendField("ddate", FieldType::Date);
  rs->AppendField("cvencode", FieldType::Text);
  rs->AppendField("iomodid", FieldType::Integer);
  rs->AppendField("cinvcode", FieldType::Text);
  for (const char* name : kFreeNames) rs->AppendField(name, FieldType::Text);
  rs->AppendField("iquantity", FieldType::Double);
  rs->AppendField("iMaterialFee", FieldType::Double);
  rs->OpenFabricated();
  rs->AddNew();
  // The row as the database holds it, Nulls included: the materials read the free items as they stand.
  auto r = conn.QueryNative(
      "SELECT id, ccode, ddate, cvencode, iomodid, cinvcode, cfree1, cfree2, cfree3, cfree4, cfree5, cfree6, "
      "cfree7, cfree8, cfree9, cfree10, iquantity FROM om_receipts WHERE id = ?",
      {Variant(receipt.id)});
  if (!r->Next()) throw ApiError(404, "unknown receipt", "no receipt " + std::to_string(receipt.id));
  for (int c = 0; c < 16; ++c) rs->SetValue(c, r->GetValue(c));
  Variant quantity = r->GetValue(16);
  if (reverse && !quantity.IsNull()) quantity = Variant(-quantity.ToDouble());
  rs->SetValue("iquantity", quantity);
  rs->SetValue("iMaterialFee", Variant(0.0));
  rs->Update();
  rs->UpdateBatch();
  return rs;
}

}  // namespace

WorkingSettlement::WorkingSettlement(data::ConnectionRef conn, int32_t receiptId, const SessionSettings& settings)
    : conn_(std::move(conn)), settings_(settings) {
  settle::RegisterComponentClasses();
  const std::optional<ReceiptHeader> receipt = ReadReceipt(*conn_, receiptId);
  if (!receipt) throw ApiError(404, "unknown receipt", "no receipt with id " + std::to_string(receiptId));
  receipt_ = *receipt;
  mstype_ = settings_.reverse ? 2 : 1;

  period_ = settings_.period > 0 ? settings_.period : PeriodOfNewestReceipt(*conn_);
  if (period_ <= 0) throw ApiError(400, "no period", "no period of the table periods holds the newest receipt date");
  info_ = std::make_shared<suite::SystemInfo>();
  info_->LoadPeriods(*conn_);
  try {
    // The list reads the end date of the current period (period 12 for every later one).
    (void)info_->PeriodEndDate(static_cast<int16_t>(std::min(period_, 12)));
  } catch (const automation::Error&) {
    throw ApiError(400, "bad period", "period " + std::to_string(period_) + " has no end date in the table periods");
  }
  info_->SetCurrentPeriod(period_);
  info_->SetQuantityDecimals(settings_.quantityDecimals);
  info_->SetSettleMaterialMode(Variant(settings_.materialsMode));
  info_->SetSettleAttachMode(Variant(settings_.attachMode));
  quantity_ = frame::NumberFormat::WithDecimals(settings_.quantityDecimals);

  strategy_ = std::make_shared<settle::clsSettleStrategy>();
  automation::ObjectRef info = info_;
  frame::LoginContextRef login = std::make_shared<suite::LoginContext>("tarnwick");
  data::ConnectionRef c = conn_;
  strategy_->InitStrategy(info, login, c);

  held_ = HeldByReceipt(*conn_, receipt_.id);
  const std::string id = std::to_string(receipt_.id);
  std::string sWhere;
  if (settings_.reverse) {
    if (held_.empty()) {
      Host(openEntries_, WbTextOf(settings_.language, WbText::kNothingToReverse, {id}));
      sWhere = "recordoutlist.AutoID is null";  // AutoID is the key: the list opens empty
    } else {
      // Ids the workbench read from its own journal, written as digits.
      sWhere = "recordoutlist.AutoID in (";
      bool first = true;
      for (const auto& [autoId, quantity] : held_) {
        sWhere += (first ? "" : ",") + std::to_string(autoId);
        first = false;
      }
      sWhere += ")";
    }
  } else if (!held_.empty()) {
    Host(openEntries_, WbTextOf(settings_.language, WbText::kAlreadySettled, {id}));
  }

  omInRS_ = ReceiptRecordset(*conn_, receipt_, settings_.reverse);
  omOutRS_ = data::NewRecordset();
  vo_ = std::make_shared<suite::VoucherVO>();
  auto call = [&](const char* name, WbText why, const std::function<bool()>& fn) {
    try {
      if (fn()) return true;
      Host(openEntries_, WbTextOf(settings_.language, why));
    } catch (const automation::Error& e) {
      Host(openEntries_, WbTextOf(settings_.language, WbText::kCallRaised, {name, e.description()}));
      openEntries_.back().kind = "runtime";
    }
    return false;
  };
  const WbText whyNoStandard =
      settings_.materialsMode == 1 && receipt_.iomodid <= 0 ? WbText::kNotFromOrder : WbText::kStandardFailed;
  standardOk_ = call("GetStandardMaterialsForSettle", whyNoStandard,
                     [&] { return strategy_->GetStandardMaterialsForSettle(c, omInRS_, vo_); });
  listOk_ = call("GetOMOutListForSettle", WbText::kListFailed,
                 [&] { return strategy_->GetOMOutListForSettle(c, omInRS_, omOutRS_, mstype_, sWhere); });
  listOpen_ = listOk_ && omOutRS_->State() == data::ObjectState::Open;
  if (!listOpen_) return;

  colAutoId_ = omOutRS_->FieldOrdinal("AutoID");
  colSelected_ = omOutRS_->FieldOrdinal("bselected");
  colQuantity_ = omOutRS_->FieldOrdinal("imsquantity");
  colPrice_ = omOutRS_->FieldOrdinal("imsprice");
  colItem_ = omOutRS_->FieldOrdinal("itemindex");
  colNeed_ = omOutRS_->FieldOrdinal("ineedmsquantity");
  if (settings_.reverse) NarrowReversal();

  omOutRS_->SetFilter("");
  if (omOutRS_->RecordCount() > 0) omOutRS_->MoveFirst();
  const int32_t date = omOutRS_->FieldOrdinal("ddate");
  const int32_t code = omOutRS_->FieldOrdinal("cinvcode");
  const int32_t issued = omOutRS_->FieldOrdinal("iquantity");
  const int32_t settled = omOutRS_->FieldOrdinal("isquantity");
  const int32_t cost = omOutRS_->FieldOrdinal("iunitcost");
  for (; !omOutRS_->IsEOF(); omOutRS_->MoveNext()) {
    RowView row;
    row.autoId = NullToLng(omOutRS_->Value(colAutoId_));
    row.ddate = NullToStr(omOutRS_->Value(date)).substr(0, 10);
    row.cinvcode = NullToStr(omOutRS_->Value(code));
    row.freeItems = FreeItemsOf([&](const char* name) { return omOutRS_->Value(name); });
    row.iquantity = NullToDbl(omOutRS_->Value(issued));
    row.open = row.iquantity - NullToDbl(omOutRS_->Value(settled));
    row.iunitcost = NullToDbl(omOutRS_->Value(cost));
    byAutoId_[row.autoId] = static_.size();
    static_.push_back(std::move(row));
  }
}

WorkingSettlement::~WorkingSettlement() = default;

// A reversal offers of each row no more than this receipt holds of it by the journal, so that it
// releases exactly its own settlement whatever other receipts settled of the same rows.
void WorkingSettlement::NarrowReversal() {
  const int32_t absNeed = omOutRS_->FindField("iabsneedmsquantity");
  const int32_t needPrice = omOutRS_->FindField("ineedmsprice");
  const int32_t cost = omOutRS_->FieldOrdinal("iunitcost");
  omOutRS_->SetFilter("");
  if (omOutRS_->RecordCount() == 0) return;
  for (omOutRS_->MoveFirst(); !omOutRS_->IsEOF(); omOutRS_->MoveNext()) {
    const auto it = held_.find(NullToLng(omOutRS_->Value(colAutoId_)));
    const double holds = it == held_.end() ? 0 : it->second;
    const double need = NullToDbl(omOutRS_->Value(colNeed_));
    if (std::fabs(need) <= std::fabs(holds)) continue;
    omOutRS_->SetValue(colNeed_, Variant(-holds));
    if (absNeed >= 0) omOutRS_->SetValue(absNeed, Variant(std::fabs(holds)));
    if (needPrice >= 0) omOutRS_->SetValue(needPrice, Variant(-holds * NullToDbl(omOutRS_->Value(cost))));
  }
  omOutRS_->UpdateBatch();
}

void WorkingSettlement::Host(std::vector<EntryView>& entries, std::string text) const {
  entries.push_back({"error", std::move(text), 0});
}

std::vector<EntryView> WorkingSettlement::TakeEntries(const frame::ErrorListRef& errs) const {
  std::vector<EntryView> entries;
  const auto* list = dynamic_cast<const suite::ErrorList*>(errs.get());
  const auto* tagged = dynamic_cast<const ItemTaggedErrors*>(errs.get());
  if (list == nullptr) return entries;
  for (size_t i = 0; i < list->Entries().size(); ++i) {
    const auto& e = list->Entries()[i];
    entries.push_back({KindName(e.kind), e.text, tagged ? tagged->ItemOf(i) : 0});
  }
  return entries;
}

std::vector<ItemView> WorkingSettlement::Items() const {
  std::vector<ItemView> items;
  const int32_t count = vo_->ItemCount();
  for (int32_t i = 1; i <= count; ++i) items.push_back(*ItemAt(i));
  return items;
}

std::optional<ItemView> WorkingSettlement::ItemAt(int32_t index) const {
  if (index < 1 || index > vo_->ItemCount()) return std::nullopt;
  const frame::MaterialItemRef item = vo_->Item(index);
  ItemView view;
  view.index = index;
  view.cinvcode = NullToStr(item->Value("cinvcode"));
  view.freeItems = FreeItemsOf([&](const char* name) { return item->Value(name); });
  view.iquantity = NullToDbl(item->Value("iquantity"));
  view.isquantity = NullToDbl(item->Value("isquantity"));
  view.ismoney = NullToDbl(item->Value("ismoney"));
  return view;
}

double WorkingSettlement::Fee() const {
  return NullToDbl(omInRS_->Value("iMaterialFee"));
}

void WorkingSettlement::Position(int32_t autoId) {
  if (!listOpen_ || byAutoId_.count(autoId) == 0)
    throw ApiError(404, "unknown row", "issue row " + std::to_string(autoId) + " is not in the list of this session");
  // An equality filter on one column is answered from the list's index, not by a scan.
  omOutRS_->SetFilter("AutoID = " + std::to_string(autoId));
}

RowView WorkingSettlement::CurrentRow(size_t index) const {
  RowView row = static_[index];
  row.bselected = NullToLng(omOutRS_->Value(colSelected_)) == 1;
  row.imsquantity = NullToDbl(omOutRS_->Value(colQuantity_));
  row.imsprice = NullToDbl(omOutRS_->Value(colPrice_));
  row.itemindex = NullToLng(omOutRS_->Value(colItem_));
  row.ineedmsquantity = NullToDbl(omOutRS_->Value(colNeed_));
  return row;
}

std::vector<RowView> WorkingSettlement::Rows() {
  std::vector<RowView> rows;
  if (!listOpen_) return rows;
  rows.reserve(static_.size());
  omOutRS_->SetFilter("");
  if (omOutRS_->RecordCount() == 0) return rows;
  for (omOutRS_->MoveFirst(); !omOutRS_->IsEOF(); omOutRS_->MoveNext())
    rows.push_back(CurrentRow(byAutoId_.at(NullToLng(omOutRS_->Value(colAutoId_)))));
  return rows;
}

RowView WorkingSettlement::Row(int32_t autoId) {
  Position(autoId);
  return CurrentRow(byAutoId_.at(autoId));
}

WorkingSettlement::Change WorkingSettlement::Finish(size_t index, int32_t itemBefore, bool ok,
                                                    const std::vector<EntryView>& entries) {
  Change change;
  change.ok = ok;
  change.row = CurrentRow(index);
  change.item = ItemAt(change.row.itemindex != 0 ? change.row.itemindex : itemBefore);
  change.fee = Fee();
  change.entries = entries;
  return change;
}

WorkingSettlement::Change WorkingSettlement::Tick(int32_t autoId, bool selected) {
  Position(autoId);
  const size_t index = byAutoId_.at(autoId);
  const int32_t itemBefore = NullToLng(omOutRS_->Value(colItem_));
  // A tick allocates on top of what the row holds; a second tick of a ticked row would count it twice.
  if ((NullToLng(omOutRS_->Value(colSelected_)) == 1) == selected) return Finish(index, itemBefore, true, {});
  frame::ErrorListRef errs = std::make_shared<suite::ErrorList>();
  omOutRS_->SetValue(colSelected_, Variant(selected ? 1 : 0));
  const bool ok = strategy_->CheckOMOut(vo_, omInRS_, omOutRS_, mstype_, errs, "bselected");
  return Finish(index, itemBefore, ok, TakeEntries(errs));
}

WorkingSettlement::Change WorkingSettlement::Edit(int32_t autoId, double quantity) {
  Position(autoId);
  const size_t index = byAutoId_.at(autoId);
  const int32_t itemBefore = NullToLng(omOutRS_->Value(colItem_));
  if (NullToLng(omOutRS_->Value(colSelected_)) != 1) {
    // The totals of an item count ticked rows only: a quantity on an unticked row would be counted in
    // them and never saved.
    std::vector<EntryView> entries;
    Host(entries, settings_.language.substr(0, 2) == "en" ? "tick the row before editing its quantity"
                                                          : "请先勾选该行，再修改核销数量");
    return Finish(index, itemBefore, false, entries);
  }
  frame::ErrorListRef errs = std::make_shared<suite::ErrorList>();
  omOutRS_->SetValue(colQuantity_, Variant(quantity));
  const bool ok = strategy_->CheckOMOut(vo_, omInRS_, omOutRS_, mstype_, errs, "imsquantity");
  return Finish(index, itemBefore, ok, TakeEntries(errs));
}

WorkingSettlement::Outcome WorkingSettlement::Spread() {
  Outcome outcome;
  if (!listOpen_) {
    outcome.entries = openEntries_;
    return outcome;
  }
  frame::ErrorListRef errs = std::make_shared<suite::ErrorList>();
  outcome.ok = strategy_->SpreadUsedMaterialsForOMIn(vo_, omInRS_, omOutRS_, mstype_, errs);
  outcome.entries = TakeEntries(errs);
  if (!outcome.ok && outcome.entries.empty())
    Host(outcome.entries, WbTextOf(settings_.language, WbText::kSpreadFailed));
  return outcome;
}

WorkingSettlement::Outcome WorkingSettlement::Clear() {
  Outcome outcome;
  outcome.ok = true;
  std::vector<int32_t> ticked;
  for (const RowView& row : Rows())
    if (row.bselected) ticked.push_back(row.autoId);
  for (int32_t autoId : ticked) {
    Change change = Tick(autoId, false);
    outcome.ok = outcome.ok && change.ok;
    outcome.entries.insert(outcome.entries.end(), change.entries.begin(), change.entries.end());
  }
  return outcome;
}

WorkingSettlement::Check WorkingSettlement::CheckSettlement() {
  Check check;
  check.entries = openEntries_;
  if (!listOpen_) return check;
  int32_t current = 0;
  frame::VoucherVORef tracking = std::make_shared<ItemTrackingVO>(vo_, current);
  auto tagged = std::make_shared<ItemTaggedErrors>(current);
  frame::ErrorListRef errs = tagged;
  data::ConnectionRef c = conn_;
  const bool ok = strategy_->AllowSettle(c, tracking, omInRS_, omOutRS_, mstype_, errs);
  for (EntryView& e : TakeEntries(errs)) check.entries.push_back(std::move(e));
  if (!ok && tagged->Count() == 0) Host(check.entries, WbTextOf(settings_.language, WbText::kAllowFailed));
  if (settings_.reverse) {
    // No row may release more than the receipt holds of it, nor anything of the opposite sign.
    for (const RowView& row : Rows()) {
      if (!row.bselected) continue;
      const auto it = held_.find(row.autoId);
      const double holds = it == held_.end() ? 0 : it->second;
      const bool fits = quantity_.Round(std::fabs(row.imsquantity)) <= quantity_.Round(std::fabs(holds)) &&
                        (row.imsquantity == 0 || (row.imsquantity < 0) != (holds < 0));
      if (!fits) {
        Host(check.entries, WbTextOf(settings_.language, WbText::kReleaseExceeds,
                                     {std::to_string(row.autoId), quantity_.Format(-row.imsquantity),
                                      quantity_.Format(holds)}));
        check.entries.back().item = row.itemindex;
      }
    }
  }
  check.admissible = standardOk_ && listOk_ && ok && check.entries.empty();
  return check;
}

WorkingSettlement::Saved WorkingSettlement::Save() {
  Saved saved;
  if (done_) {
    saved.status = Saved::Status::kConflict;
    Host(saved.entries, WbTextOf(settings_.language, WbText::kConflictSettled, {std::to_string(receipt_.id)}));
    return saved;
  }
  Check check = CheckSettlement();
  if (!check.admissible) {
    saved.status = Saved::Status::kNotAdmissible;
    saved.entries = std::move(check.entries);
    Host(saved.entries, WbTextOf(settings_.language, WbText::kNotAdmissible, {std::to_string(receipt_.id)}));
    return saved;
  }
  SaveRequest request;
  request.receiptId = receipt_.id;
  request.reverse = settings_.reverse;
  request.heldAtOpen = held_;
  request.materialFee = Fee();
  for (const RowView& row : Rows()) {
    if (!row.bselected) continue;
    request.rows.push_back({row.autoId, row.cinvcode, row.imsquantity, row.imsprice});
  }
  const SaveOutcome outcome = SaveSettlement(*conn_, request);
  if (!outcome.saved) {
    saved.status = Saved::Status::kConflict;
    const std::string id = std::to_string(receipt_.id);
    switch (outcome.conflict) {
      case SaveOutcome::Conflict::kRowOvershoots:
        Host(saved.entries, WbTextOf(settings_.language, WbText::kConflictRow, {std::to_string(outcome.autoId)}));
        break;
      case SaveOutcome::Conflict::kHoldingChanged:
        Host(saved.entries, WbTextOf(settings_.language, WbText::kConflictReleased, {id}));
        break;
      case SaveOutcome::Conflict::kAlreadySettled:
      case SaveOutcome::Conflict::kNone:
        Host(saved.entries, WbTextOf(settings_.language, WbText::kConflictSettled, {id}));
        break;
    }
    return saved;
  }
  done_ = true;
  saved.rows = static_cast<int32_t>(request.rows.size());
  saved.fee = request.materialFee;
  return saved;
}

}  // namespace tarnwick::workbench

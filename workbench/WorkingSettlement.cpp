#include "workbench/WorkingSettlement.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "frame/contracts/FieldNames.h"
#include "frame/modPublic.h"
#include "host/Receipts.h"
#include "host/UsageError.h"
#include "host/journal/SettlementJournal.h"
#include "platform/automation/Error.h"
#include "settle/clsSettleStrategy.h"
#include "suite/ErrorList.h"
#include "workbench/ApiError.h"
#include "workbench/WorkbenchTexts.h"

namespace tarnwick::workbench {

namespace field = frame::field;

namespace {

using automation::Variant;
using frame::NullToDbl;
using frame::NullToLng;
using frame::NullToStr;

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
  void SetHeadValue(std::string_view name, const Variant& value) override {
    inner_->SetHeadValue(name, value);
  }
  frame::MaterialItemRef AddItem() override { return inner_->AddItem(); }
  frame::MaterialItemListRef SelectItems(std::string_view xpath) override {
    return inner_->SelectItems(xpath);
  }
  frame::MaterialItemRef SelectFirstItem(std::string_view xpath) override {
    return inner_->SelectFirstItem(xpath);
  }
  void Clear() override { inner_->Clear(); }

 private:
  frame::VoucherVORef inner_;
  // Refers to the same integer that ItemTaggedErrors reads; it belongs to TagEntries and must
  // outlive both objects.
  int32_t& current_;
};

// An error list that records each entry with the item the check was at.
class ItemTaggedErrors final : public suite::ErrorList {
 public:
  explicit ItemTaggedErrors(const int32_t& current) : current_(current) {}
  void AddError(std::string_view text, const automation::ObjectRef& errorObject) override {
    suite::ErrorList::AddError(text, errorObject);
    // One number is pushed for each entry handed to the base list, which keeps items_ parallel to
    // Entries(); ItemOf depends on that.
    items_.push_back(current_);
  }
  void AddEntry(std::string_view text) override {
    suite::ErrorList::AddEntry(text);
    items_.push_back(current_);
  }
  void AddRuntimeError(const automation::Error& error, int32_t first, int32_t second) override {
    suite::ErrorList::AddRuntimeError(error, first, second);
    // A runtime error is recorded as belonging to no item, which 0 stands for, since positions
    // start at 1.
    items_.push_back(0);
  }
  int32_t ItemOf(size_t entry) const { return entry < items_.size() ? items_[entry] : 0; }

 private:
  const int32_t& current_;
  std::vector<int32_t> items_;
};

std::string FreeItemsOf(const std::function<Variant(const char*)>& value) {
  std::string text;
  for (const std::string_view free : frame::field::kFreeItemNames) {
    const std::string name(free);
    const Variant v = value(name.c_str());
    if (v.IsNull() || v.IsEmpty()) continue;
    const std::string s = v.ToString();
    if (s.empty()) continue;
    if (!text.empty()) text += "/";
    text += s;
  }
  return text;
}

host::Lang LangOf(const std::string& language) {
  return language.substr(0, 2) == "en" ? host::Lang::EnUS : host::Lang::ZhCN;
}

std::vector<EntryView> Untagged(const std::vector<host::EntryResult>& entries) {
  std::vector<EntryView> views;
  for (const host::EntryResult& e : entries) views.push_back({e.kind, e.text, 0, e.withinTolerance, e.key});
  return views;
}

}  // namespace

WorkingSettlement::WorkingSettlement(data::ConnectionRef conn, int32_t receiptId,
                                     const SessionSettings& settings)
    : conn_(std::move(conn)), settings_(settings) {
  host::ReceiptRow receipt;
  try {
    receipt = host::ReadReceipt(*conn_, receiptId);
  } catch (const host::UsageError&) {
    throw ApiError(404, "unknown receipt", "no receipt with id " + std::to_string(receiptId));
  }
  receipt_ = HeaderOf(receipt);
  host::SettleSettings hs;
  hs.materialsMode = settings_.materialsMode;
  hs.attachMode = settings_.attachMode;
  hs.period = settings_.period;
  hs.quantityDecimals = settings_.quantityDecimals;
  hs.tolerance = settings_.tolerance;
  hs.lang = LangOf(settings_.language);
  try {
    session_ = std::make_unique<host::SettleSession>(conn_, hs);
  } catch (const host::UsageError& e) {
    throw ApiError(400, "bad period", e.what());
  }
  period_ = session_->CurrentPeriod();
  heldSettlement_ = host::HoldsSettlement(*conn_, receipt_.id);
  road_ = session_->OpenRoad(receipt, settings_.reverse, "");
  omInRS_ = road_.omInRS;
  omOutRS_ = road_.omOutRS;
  vo_ = road_.vo;
  mstype_ = road_.mstype;
  listOpen_ = road_.listOpen;
  openEntries_ = TagEntries(road_.result.entries);
  if (!listOpen_) return;

  colAutoId_ = omOutRS_->FieldOrdinal(field::kAutoId);
  colSelected_ = omOutRS_->FieldOrdinal(field::kBSelected);
  colQuantity_ = omOutRS_->FieldOrdinal(field::kIMsQuantity);
  colPrice_ = omOutRS_->FieldOrdinal(field::kIMsPrice);
  colItem_ = omOutRS_->FieldOrdinal(field::kItemIndex);
  colNeed_ = omOutRS_->FieldOrdinal(field::kINeedMsQuantity);
  omOutRS_->SetFilter("");
  if (omOutRS_->RecordCount() > 0) omOutRS_->MoveFirst();
  const int32_t date = omOutRS_->FieldOrdinal(field::kDDate);
  const int32_t code = omOutRS_->FieldOrdinal(field::kCInvCode);
  const int32_t issued = omOutRS_->FieldOrdinal(field::kIQuantity);
  const int32_t settled = omOutRS_->FieldOrdinal(field::kIsQuantity);
  const int32_t cost = omOutRS_->FieldOrdinal(field::kIUnitCost);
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

void WorkingSettlement::Host(std::vector<EntryView>& entries, std::string text) const {
  entries.push_back({"error", std::move(text), 0});
}

std::vector<EntryView> WorkingSettlement::TakeEntries(const frame::ErrorListRef& errs) const {
  std::vector<EntryView> entries;
  const auto* list = dynamic_cast<const suite::ErrorList*>(errs.get());
  if (list == nullptr) return entries;
  for (const auto& e : list->Entries())
    entries.push_back({std::string(host::EntryKindName(e.kind)), e.text, 0});
  return entries;
}

std::vector<EntryView> WorkingSettlement::TagEntries(const std::vector<host::EntryResult>& entries) {
  std::vector<EntryView> views = Untagged(entries);
  // With no entries there is nothing to match, and without an open list AllowSettle has no rows to
  // run on, so the second run is skipped.
  if (!listOpen_ || views.empty()) return views;
  int32_t current = 0;
  frame::VoucherVORef tracking = std::make_shared<ItemTrackingVO>(vo_, current);
  auto tagged = std::make_shared<ItemTaggedErrors>(current);
  frame::ErrorListRef errs = tagged;
  data::ConnectionRef c = conn_;
  (void)session_->Strategy()->AllowSettle(c, tracking, omInRS_, omOutRS_, mstype_, errs);
  // AllowSettle records the same texts in the same order each time it runs on the same state: each
  // tagged entry names the item of the first untagged entry of that text not yet named.
  std::vector<bool> used(views.size(), false);
  // For example, views A, B, A and tagged entries A at item 1, A at item 3, B at item 2 give the
  // views items 1, 2 and 3. The used flags stop the second A from landing on the first view again.
  // A view without a match keeps item 0.
  for (size_t i = 0; i < tagged->Entries().size(); ++i) {
    const std::string& text = tagged->Entries()[i].text;
    for (size_t k = 0; k < views.size(); ++k) {
      if (used[k] || views[k].text != text) continue;
      used[k] = true;
      views[k].item = tagged->ItemOf(i);
      break;
    }
  }
  return views;
}

std::vector<ItemView> WorkingSettlement::Items() const {
  std::vector<ItemView> items;
  const int32_t count = vo_->ItemCount();
  // Positions run from 1 to count, so ItemAt always returns a value here and can be dereferenced.
  for (int32_t i = 1; i <= count; ++i) items.push_back(*ItemAt(i));
  return items;
}

std::optional<ItemView> WorkingSettlement::ItemAt(int32_t index) const {
  if (index < 1 || index > vo_->ItemCount()) return std::nullopt;
  const frame::MaterialItemRef item = vo_->Item(index);
  ItemView view;
  view.index = index;
  view.cinvcode = NullToStr(item->Value(field::kCInvCode));
  view.freeItems = FreeItemsOf([&](const char* name) { return item->Value(name); });
  view.iquantity = NullToDbl(item->Value(field::kIQuantity));
  view.isquantity = NullToDbl(item->Value(field::kIsQuantity));
  view.ismoney = NullToDbl(item->Value(field::kIsMoney));
  return view;
}

double WorkingSettlement::Fee() const {
  return NullToDbl(omInRS_->Value(field::kIMaterialFee));
}

void WorkingSettlement::Position(int32_t autoId) {
  if (!listOpen_ || byAutoId_.count(autoId) == 0)
    throw ApiError(404, "unknown row",
                   "issue row " + std::to_string(autoId) + " is not in the list of this session");
  // An equality filter on one column is answered from the list's index, not by a scan.
  omOutRS_->SetFilter("AutoID = " + std::to_string(autoId));
}

RowView WorkingSettlement::CurrentRow(size_t index) const {
  // Starts from the columns copied at opening and overlays the working ones from the current
  // record. The cursor must therefore stand on the row that index belongs to, or two rows would be
  // mixed.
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
  // An earlier Tick, Edit or Row leaves the list filtered to a single row; without this reset only
  // that row would be returned.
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

// Builds the answer from the state after the strategy has run, whether or not it agreed, so the
// page shows what the list really holds. It relies on the cursor still standing on the changed
// row.
WorkingSettlement::Change WorkingSettlement::Finish(size_t index, int32_t itemBefore, bool ok,
                                                    const std::vector<EntryView>& entries) {
  Change change;
  change.ok = ok;
  change.row = CurrentRow(index);
  // An unticked row may no longer carry an item. If it was on item 3 and its itemindex is now 0,
  // item 3 is reported, so that its changed totals reach the page.
  change.item = ItemAt(change.row.itemindex != 0 ? change.row.itemindex : itemBefore);
  change.fee = Fee();
  change.entries = entries;
  return change;
}

WorkingSettlement::Change WorkingSettlement::Tick(int32_t autoId, bool selected) {
  Position(autoId);
  const size_t index = byAutoId_.at(autoId);
  // Remembered before CheckOMOut runs, which may change the row's link.
  const int32_t itemBefore = NullToLng(omOutRS_->Value(colItem_));
  // A tick allocates on top of what the row holds; a second tick of a ticked row would count it twice.
  if ((NullToLng(omOutRS_->Value(colSelected_)) == 1) == selected) return Finish(index, itemBefore, true, {});
  frame::ErrorListRef errs = std::make_shared<suite::ErrorList>();
  // The column is set first, because CheckOMOut is told only the name of the changed column and
  // reads the value from the row.
  omOutRS_->SetValue(colSelected_, Variant(selected ? 1 : 0));
  const bool ok = session_->Strategy()->CheckOMOut(vo_, omInRS_, omOutRS_, mstype_, errs, "bselected");
  return Finish(index, itemBefore, ok, TakeEntries(errs));
}

WorkingSettlement::Change WorkingSettlement::Edit(int32_t autoId, double quantity) {
  Position(autoId);
  const size_t index = byAutoId_.at(autoId);
  const int32_t itemBefore = NullToLng(omOutRS_->Value(colItem_));
  // The refusal comes before the quantity is written, so the row and the item totals stay as they
  // were.
  if (NullToLng(omOutRS_->Value(colSelected_)) != 1) {
    // The totals of an item count ticked rows only: a quantity on an unticked row would be counted in
    // them and never saved.
    std::vector<EntryView> entries;
    Host(entries, WbTextOf(settings_.language, WbText::kTickFirst));
    return Finish(index, itemBefore, false, entries);
  }
  frame::ErrorListRef errs = std::make_shared<suite::ErrorList>();
  omOutRS_->SetValue(colQuantity_, Variant(quantity));
  const bool ok = session_->Strategy()->CheckOMOut(vo_, omInRS_, omOutRS_, mstype_, errs, "imsquantity");
  return Finish(index, itemBefore, ok, TakeEntries(errs));
}

WorkingSettlement::Outcome WorkingSettlement::Spread() {
  Outcome outcome;
  if (!listOpen_) {
    // The opening entries tell why there is no list to spread over; ok stays false.
    outcome.entries = openEntries_;
    return outcome;
  }
  frame::ErrorListRef errs = std::make_shared<suite::ErrorList>();
  outcome.ok = session_->Strategy()->SpreadUsedMaterialsForOMIn(vo_, omInRS_, omOutRS_, mstype_, errs);
  outcome.entries = TakeEntries(errs);
  // A failure that recorded nothing would leave the operator without a reason, so a general text
  // is added.
  if (!outcome.ok && outcome.entries.empty())
    Host(outcome.entries, WbTextOf(settings_.language, WbText::kSpreadFailed));
  return outcome;
}

WorkingSettlement::Outcome WorkingSettlement::Clear() {
  Outcome outcome;
  outcome.ok = true;
  // The ids are collected before the first untick, because each Tick filters the list anew. A
  // refused untick does not stop the others; it only turns ok to false. With nothing ticked the
  // outcome is ok and empty.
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
  // The operator's allocation stands in for the spreading: a spreading that failed at opening does not
  // keep the receipt from being saved once the rows are ticked by hand.
  road_.result.spreadOk = true;
  // Reassess brings the road's result in line with the present ticks and quantities; Save passes
  // on that same road_.result.
  const host::ReceiptResult& result = session_->Reassess(road_);
  check.entries = TagEntries(result.entries);
  // Once saved, this settlement is never admissible again, whatever the check finds.
  check.admissible = !done_ && result.Admissible();
  return check;
}

WorkingSettlement::Saved WorkingSettlement::Save() {
  Saved saved;
  const std::string id = std::to_string(receipt_.id);
  if (done_) {
    saved.status = Saved::Status::kConflict;
    Host(saved.entries, WbTextOf(settings_.language, WbText::kConflictSettled, {id}));
    return saved;
  }
  // A receipt another session settled or released since this one opened: not a fault of the
  // allocation but of its basis; the operator is asked to reopen.
  if (host::HoldsSettlement(*conn_, receipt_.id) != heldSettlement_) {
    saved.status = Saved::Status::kConflict;
    Host(saved.entries, WbTextOf(settings_.language, WbText::kConflictSettled, {id}));
    return saved;
  }
  Check check = CheckSettlement();
  if (!check.admissible) {
    saved.status = Saved::Status::kNotAdmissible;
    saved.entries = std::move(check.entries);
    Host(saved.entries, WbTextOf(settings_.language, WbText::kNotAdmissible, {id}));
    return saved;
  }
  host::WriteRequest request;
  request.result = &road_.result;
  request.options = session_->Options();
  request.operatorName = settings_.operatorName;
  request.lang = LangOf(settings_.language);
  std::optional<std::string> refusal;
  try {
    if (const std::optional<host::Refusal> r = host::PersistSettlement(*conn_, request)) refusal = r->text;
  } catch (const automation::Error& e) {
    if (e.number() == automation::errc::kDatabaseBusy) throw ApiError(503, "database busy", e.description());
    if (e.number() != automation::errc::kTransactionConflict) throw;
    refusal = e.description();
  }
  if (refusal) {
    saved.status = Saved::Status::kConflict;
    Host(saved.entries, WbTextOf(settings_.language, WbText::kConflict, {id, *refusal}));
    return saved;
  }
  done_ = true;
  saved.rows = static_cast<int32_t>(road_.result.rows.size());
  saved.fee = road_.result.materialFee;
  return saved;
}

}  // namespace tarnwick::workbench

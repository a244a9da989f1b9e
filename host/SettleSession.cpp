#include "host/SettleSession.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "frame/Direction.h"
#include "frame/StrategyModes.h"
#include "frame/contracts/FieldNames.h"
#include "frame/modPublic.h"
#include "host/ComponentNotes.h"
#include "host/ConsumptionTolerance.h"
#include "host/FreeItems.h"
#include "host/IssueCondition.h"
#include "host/ReceiptInputs.h"
#include "host/UsageError.h"
#include "host/journal/SettlementJournal.h"
#include "platform/automation/Error.h"
#include "platform/data/Recordset.h"
#include "settle/Registration.h"
#include "settle/clsSettleStrategy.h"
#include "suite/ErrorList.h"
#include "suite/LoginContext.h"
#include "suite/MessageCatalog.h"
#include "suite/SystemInfo.h"
#include "suite/VoucherVO.h"

namespace tarnwick::host {
namespace {

using automation::Variant;
using data::FieldType;
using frame::NullToDbl;
using frame::NullToLng;
using frame::NullToStr;

namespace field = frame::field;
using frame::field::kFreeItemCount;
using frame::field::kFreeItemNames;

// The period of the calendar that holds the date, or 0.
int32_t PeriodOf(data::Connection& conn, const std::string& date) {
  auto r = conn.QueryNative("SELECT iperiod FROM periods WHERE dbegin <= ? AND ? <= dend ORDER BY iperiod",
                            {Variant(date), Variant(date)});
  return r->Next() ? static_cast<int32_t>(r->GetInt64(0)) : 0;
}

// The receipt as the host's receipt row set, positioned on its one row. A reversal offers the receipt
// with its quantity negated, so that the standard materials are what it releases.
data::RecordsetRef ReceiptRecordset(const ReceiptRow& receipt, bool reverse) {
  data::RecordsetRef rs = data::NewRecordset();
  rs->AppendField(field::kId, FieldType::Integer);
  rs->AppendField(field::kCCode, FieldType::Text);
  rs->AppendField(field::kDDate, FieldType::Date);
  rs->AppendField(field::kCVenCode, FieldType::Text);
  rs->AppendField(field::kIOModId, FieldType::Integer);
  rs->AppendField(field::kCInvCode, FieldType::Text);
  for (const std::string_view name : kFreeItemNames) rs->AppendField(name, FieldType::Text);
  rs->AppendField(field::kIQuantity, FieldType::Double);
  rs->AppendField(field::kIMaterialFee, FieldType::Double);
  rs->OpenFabricated();
  rs->AddNew();
  rs->SetValue(field::kId, Variant(static_cast<int32_t>(receipt.id)));  // checked by the caller: it fits
  rs->SetValue(field::kCCode, receipt.ccode);
  rs->SetValue(field::kDDate, receipt.ddate);
  rs->SetValue(field::kCVenCode, receipt.cvencode);
  rs->SetValue(field::kIOModId, receipt.iomodid);
  rs->SetValue(field::kCInvCode, receipt.cinvcode);
  for (size_t i = 0; i < kFreeItemCount; ++i) rs->SetValue(kFreeItemNames[i], receipt.cfree[i]);
  Variant quantity = receipt.iquantity;
  if (reverse && !quantity.IsNull()) quantity = Variant(-quantity.ToDouble());
  rs->SetValue(field::kIQuantity, quantity);
  rs->SetValue(field::kIMaterialFee, Variant(0.0));
  rs->Update();
  rs->UpdateBatch();
  return rs;
}

std::vector<MaterialResult> Materials(frame::VoucherVO& vo) {
  std::vector<MaterialResult> materials;
  const int32_t count = vo.ItemCount();
  for (int32_t i = 1; i <= count; ++i) {
    const frame::MaterialItemRef item = vo.Item(i);
    MaterialResult m;
    m.index = item->Index();
    m.cinvcode = item->Value(field::kCInvCode);
    for (size_t f = 0; f < kFreeItemCount; ++f) {
      const Variant v = item->Value(kFreeItemNames[f]);
      m.cfree[f] = v.IsEmpty() ? Variant::Null() : v;
    }
    m.iquantity = NullToDbl(item->Value(field::kIQuantity));
    m.isquantity = NullToDbl(item->Value(field::kIsQuantity));
    m.ismoney = NullToDbl(item->Value(field::kIsMoney));
    materials.push_back(std::move(m));
  }
  return materials;
}

// Runs the road's steps in order and keeps the entries in the order they arose: the error list's, and
// the host's own.
class Road {
 public:
  Road(Lang lang, std::vector<EntryResult>& entries, std::shared_ptr<suite::ErrorList> errs, size_t& taken)
      : lang_(lang), entries_(entries), errs_(std::move(errs)), taken_(taken) {}

  const std::shared_ptr<suite::ErrorList>& errs() const { return errs_; }

  // Runs one call; an error it raises becomes a runtime entry and the result false. A false result that
  // left nothing in the error list gets the host's entry `why`, followed by the text of each check of
  // the component that failed in the call (ComponentNotes.h), which is the reason the call gave up. A
  // busy database or a conflict of the unit is no fact about the receipt: it passes to the caller, which
  // ends or repeats the unit.
  bool Call(const char* name, Text why, const std::function<bool()>& call) {
    bool ok = false;
    bool raised = false;
    ClearComponentNotes();
    try {
      ok = call();
    } catch (const automation::Error& e) {
      if (e.number() == automation::errc::kDatabaseBusy ||
          e.number() == automation::errc::kTransactionConflict ||
          e.number() == automation::errc::kDatabaseFailure)
        throw;
      raised = true;
      Take();
      Host(EntryKind::Runtime, Text::kCallRaised, {name, e.description()},
           {Variant(name), Variant(e.description())});
    }
    const std::vector<std::string> notes = TakeComponentNotes();
    const bool recorded = Take();
    if (!ok && !raised && !recorded) {
      if (notes.empty()) Host(EntryKind::Error, why);
      const std::string text = HostText(lang_, why);
      // The entry is the host's `why`, with the component's own note as its argument.
      for (const std::string& note : notes) {
        entries_.push_back(MakeEntry(EntryKind::Error, HostText(lang_, Text::kComponentFailed, {text, note}),
                                     std::string(HostTextKey(why)), {Variant(note)}));
      }
    }
    return ok;
  }

  // An entry whose text is made already (no key a program could read).
  void Host(EntryKind kind, std::string text) { entries_.push_back(MakeEntry(kind, std::move(text))); }

  // The host's own entry: the text in the language with textArgs placed, and the key and arguments a
  // program reads (HostTextKey).
  void Host(EntryKind kind, Text id, const std::vector<std::string>& textArgs = {},
            std::vector<Variant> args = {}) {
    entries_.push_back(
        MakeEntry(kind, HostText(lang_, id, textArgs), std::string(HostTextKey(id)), std::move(args)));
  }

 private:
  // Moves the error list's new entries over; true when there were any.
  bool Take() {
    const auto& all = errs_->Entries();
    const bool any = taken_ < all.size();
    for (; taken_ < all.size(); ++taken_) {
      EntryResult e;
      e.kind = std::string(EntryKindName(all[taken_].kind));
      e.text = all[taken_].text;
      entries_.push_back(std::move(e));
    }
    return any;
  }

  Lang lang_;
  std::vector<EntryResult>& entries_;
  std::shared_ptr<suite::ErrorList> errs_;
  size_t& taken_;
};

// Narrows each offered row's need to what the receipt holds of it, as the list statement derives the
// columns from the need; the narrowed list is committed, so that a cancel returns to it.
void NarrowToHeld(data::Recordset& rs, const std::map<int32_t, HeldRow>& held) {
  rs.SetFilter("");
  if (rs.RecordCount() == 0) return;
  const int32_t autoId = rs.FieldOrdinal(field::kAutoId);
  const int32_t need = rs.FieldOrdinal(field::kINeedMsQuantity);
  const int32_t absNeed = rs.FieldOrdinal(field::kIAbsNeedMsQuantity);
  const int32_t needPrice = rs.FieldOrdinal(field::kINeedMsPrice);
  const int32_t unitCost = rs.FieldOrdinal(field::kIUnitCost);
  for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
    const auto it = held.find(NullToLng(rs.Value(autoId)));
    const double holds = it == held.end() ? 0 : it->second.quantity;
    rs.SetValue(need, Variant(-holds));
    rs.SetValue(absNeed, Variant(std::fabs(holds)));
    rs.SetValue(needPrice, Variant(-holds * NullToDbl(rs.Value(unitCost))));
  }
  rs.UpdateBatch();
  rs.MoveFirst();
}

// The AutoIDs of the list.
std::set<int32_t> ListedRows(data::Recordset& rs) {
  std::set<int32_t> ids;
  rs.SetFilter("");
  if (rs.RecordCount() == 0) return ids;
  const int32_t autoId = rs.FieldOrdinal(field::kAutoId);
  for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) ids.insert(NullToLng(rs.Value(autoId)));
  rs.MoveFirst();
  return ids;
}

bool IssueRowExists(data::Connection& conn, int32_t autoId) {
  return conn.QueryNative("SELECT 1 FROM recordoutlist WHERE AutoID = ?", {Variant(autoId)})->Next();
}

// Reads back what the road left (items, the rows ticked, the fee) and, for a release, holds each row
// against what the receipt holds of it.
void Collect(ReceiptRoad& road, Road& steps, Lang /*lang*/, const frame::NumberFormat& quantity) {
  ReceiptResult& r = road.result;
  r.materials = Materials(*road.vo);
  r.materialFee = NullToDbl(road.omInRS->Value(field::kIMaterialFee));
  r.rows.clear();
  r.rowsBuiltOn.clear();
  if (road.listOpen) {
    data::Recordset& rs = *road.omOutRS;
    rs.SetFilter("");
    const int32_t selected = rs.FieldOrdinal(field::kBSelected);
    const int32_t autoId = rs.FieldOrdinal(field::kAutoId);
    const int32_t itemindex = rs.FieldOrdinal(field::kItemIndex);
    const int32_t code = rs.FieldOrdinal(field::kCInvCode);
    const int32_t ims = rs.FieldOrdinal(field::kIMsQuantity);
    const int32_t price = rs.FieldOrdinal(field::kIMsPrice);
    const int32_t settled = rs.FieldOrdinal(field::kIsQuantity);
    // Counted first, so that a receipt of a million rows holds its rows once, not twice while they grow.
    size_t used = 0;
    if (rs.RecordCount() > 0) rs.MoveFirst();
    for (; !rs.IsEOF(); rs.MoveNext()) used += NullToLng(rs.Value(selected)) == 1;
    r.rows.reserve(r.rows.size() + used);
    r.rowsBuiltOn.reserve(r.rows.capacity());
    if (rs.RecordCount() > 0) rs.MoveFirst();
    for (; !rs.IsEOF(); rs.MoveNext()) {
      if (NullToLng(rs.Value(selected)) != 1) continue;
      r.rows.push_back({NullToLng(rs.Value(autoId)), NullToLng(rs.Value(itemindex)),
                        NullToStr(rs.Value(code)), NullToDbl(rs.Value(ims)), NullToDbl(rs.Value(price))});
      r.rowsBuiltOn.push_back(rs.Value(settled));
    }
  }
  if (!road.reverse) return;
  for (RowResult& row : r.rows) {
    const auto it = road.held.find(row.autoId);
    const double holds = it == road.held.end() ? 0 : it->second.quantity;
    // A row released whole gives back the amount the journal holds of it. The component prices the
    // release from its quantity; where the settled quantity carried binary residue (0.0499999999999972
    // for 0.05), the two prices round to different cents, and the fee would not come back exactly.
    if (it != road.held.end() && StoredValue(-row.imsquantity) == it->second.quantity) {
      const double delta = -it->second.amount - row.imsprice;
      row.imsprice = -it->second.amount;
      r.materialFee += delta;
      for (MaterialResult& m : r.materials) {
        if (m.index == row.itemindex) m.ismoney += delta;
      }
    }
    // A release has the opposite sign of what is held and is not larger.
    const bool fits = quantity.Round(std::fabs(row.imsquantity)) <= quantity.Round(std::fabs(holds)) &&
                      (row.imsquantity == 0 || (row.imsquantity < 0) != (holds < 0));
    if (!fits) {
      steps.Host(
          EntryKind::Error, Text::kReleaseExceeds,
          {std::to_string(row.autoId), quantity.Format(-row.imsquantity), quantity.Format(holds)},
          {Variant(row.autoId), Variant(quantity.Round(-row.imsquantity)), Variant(quantity.Round(holds))});
    }
  }
}

// The by-order materials fail silently for a receipt not made from an order; say so, with the way out.
Text WhyNoStandard(int32_t materialsMode, const ReceiptRow& receipt) {
  const bool byOrder = materialsMode == static_cast<int32_t>(frame::MaterialMode::kByOrder);
  return byOrder && NullToLng(receipt.iomodid) <= 0 ? Text::kNotFromOrder : Text::kStandardFailed;
}

// Adds an entry per fault of the receipt's inputs; true when there is any.
bool RefusedForInputs(data::Connection& conn, int64_t receiptId, InputChecks* checks, Road& road, Lang lang) {
  const std::vector<InputFault> faults = CheckReceiptInputs(conn, receiptId, checks);
  for (const InputFault& f : faults) {
    road.Host(EntryKind::Error, HostText(lang, Text::kBadInput, {f.table, f.row, f.column, f.reason}));
  }
  // The road's calls and writes take the id as a 32-bit integer: one beyond it must never reach them,
  // even where the table (without the schema's rules) had nothing else to say.
  if (faults.empty() && !FitsComponentId(receiptId)) {
    road.Host(EntryKind::Error,
              HostText(lang, Text::kBadInput,
                       {"om_receipts", std::to_string(receiptId), "id", "out of the 32-bit integer range"}));
    return true;
  }
  return !faults.empty();
}

}  // namespace

SettleSession::SettleSession(data::ConnectionRef conn, const SettleSettings& settings)
    : conn_(std::move(conn)), settings_(settings) {
  settle::RegisterComponentClasses();
  InstallComponentNotes();
  suite::SetLanguage(LangName(settings.lang));
  RequireCurrentJournal(*conn_);

  period_ = settings.period;
  if (period_ == 0) {
    const std::string newest = NewestReceiptDate(*conn_);
    period_ = newest.empty() ? 0 : PeriodOf(*conn_, newest);
    if (period_ == 0) {
      throw UsageError("no period of the table periods holds the newest receipt date '" + newest +
                       "'; give --period");
    }
  }
  info_ = std::make_shared<suite::SystemInfo>();
  info_->LoadPeriods(*conn_);
  // The list reads the end date of the current period; without one every list would fail.
  try {
    (void)info_->PeriodEndDate(static_cast<int16_t>(std::min(period_, 12)));
  } catch (const automation::Error&) {
    throw UsageError("--period: period " + std::to_string(period_) + " has no end date in the table periods");
  }
  info_->SetCurrentPeriod(period_);
  info_->SetQuantityDecimals(settings.quantityDecimals);
  info_->SetMaxOMOutRows(settings.maxRows);
  info_->SetSettleMaterialMode(Variant(settings.materialsMode));
  info_->SetSettleAttachMode(Variant(settings.attachMode));
  quantity_ = frame::NumberFormat::WithDecimals(settings.quantityDecimals);

  strategy_ = std::make_shared<settle::clsSettleStrategy>();
  automation::ObjectRef info = info_;
  frame::LoginContextRef login = std::make_shared<suite::LoginContext>("tarnwick");
  data::ConnectionRef c = conn_;
  strategy_->InitStrategy(info, login, c);
}

SettleSession::~SettleSession() = default;

JournalOptions SettleSession::Options() const {
  return {settings_.materialsMode, settings_.attachMode, period_, settings_.quantityDecimals};
}

ReceiptResult SettleSession::Run(const ReceiptRow& receipt, bool reverse, const std::string& issueWhere) {
  return std::move(OpenRoad(receipt, reverse, issueWhere).result);
}

ReceiptRoad SettleSession::OpenRoad(const ReceiptRow& receipt, bool reverse, const std::string& issueWhere) {
  ReceiptRoad road;
  road.receipt = receipt;
  road.reverse = reverse;
  road.mstype = static_cast<int32_t>(reverse ? frame::Direction::kReverse : frame::Direction::kSettle);
  road.errs = std::make_shared<suite::ErrorList>();
  ReceiptResult& r = road.result;
  r.id = receipt.id;
  r.ccode = NullToStr(receipt.ccode);
  r.ddate = NullToStr(receipt.ddate);
  r.cvencode = NullToStr(receipt.cvencode);
  r.cinvcode = NullToStr(receipt.cinvcode);
  r.quantity = NullToDbl(receipt.iquantity);
  r.reverse = reverse;
  const Lang lang = settings_.lang;
  Road steps(lang, r.entries, road.errs, road.errsTaken);

  // Bad stored data refuses the receipt before the road, instead of a conversion reading it as 0; an id
  // the component cannot carry is one such fault (om_receipts.id, recordoutlist.AutoID, ...).
  if (RefusedForInputs(*conn_, receipt.id, inputChecks_, steps, lang)) {
    road.omInRS = data::NewRecordset();
    road.omOutRS = data::NewRecordset();
    road.vo = std::make_shared<suite::VoucherVO>();
    return road;
  }
  const int32_t receiptId = static_cast<int32_t>(receipt.id);  // it fits: checked above

  road.held = HeldByReceipt(*conn_, receiptId);
  const bool holds = HoldsSettlement(*conn_, receiptId, &road.held);
  std::string hostCondition;
  if (reverse) {
    if (!holds)
      steps.Host(EntryKind::Error, Text::kNothingToReverse, {std::to_string(receipt.id)},
                 {Variant(static_cast<double>(receipt.id))});
    if (!holds || road.held.empty()) {
      // AutoID is the key and never Null: the list opens empty.
      hostCondition = "recordoutlist.AutoID is null";
    } else {
      // Ids the host read from its own journal, written as digits.
      std::vector<int32_t> ids;
      ids.reserve(road.held.size());
      for (const auto& entry : road.held) ids.push_back(entry.first);
      hostCondition = fmt::format("recordoutlist.AutoID in ({})", fmt::join(ids, ","));
    }
  } else if (holds) {
    steps.Host(EntryKind::Error, Text::kAlreadySettled, {std::to_string(receipt.id)},
               {Variant(static_cast<double>(receipt.id))});
  }
  const std::string sWhere = JoinConditions(hostCondition, issueWhere);

  data::ConnectionRef conn = conn_;
  road.omInRS = ReceiptRecordset(receipt, reverse);
  road.omOutRS = data::NewRecordset();
  road.vo = std::make_shared<suite::VoucherVO>();
  frame::ErrorListRef errs = road.errs;
  const int32_t mstype = road.mstype;

  r.standardOk =
      steps.Call("GetStandardMaterialsForSettle", WhyNoStandard(settings_.materialsMode, receipt),
                 [&] { return strategy_->GetStandardMaterialsForSettle(conn, road.omInRS, road.vo); });
  r.listOk = steps.Call("GetOMOutListForSettle", Text::kListFailed, [&] {
    return strategy_->GetOMOutListForSettle(conn, road.omInRS, road.omOutRS, mstype, sWhere);
  });
  // Without a list there is nothing to spread and nothing to judge: the two calls are not made and
  // report false, the list's entry saying why.
  road.listOpen = r.listOk && road.omOutRS->State() == data::ObjectState::Open;
  if (road.listOpen && reverse && holds) {
    const std::set<int32_t> listed = ListedRows(*road.omOutRS);
    for (const auto& [autoId, row] : road.held) {
      if (listed.count(autoId) != 0) continue;
      steps.Host(EntryKind::Error,
                 IssueRowExists(*conn_, autoId) ? Text::kIssueRowNotListed : Text::kIssueRowGone,
                 {std::to_string(receipt.id), std::to_string(autoId)},
                 {Variant(static_cast<double>(receipt.id)), Variant(autoId)});
    }
    NarrowToHeld(*road.omOutRS, road.held);
  }
  if (road.listOpen) {
    r.spreadOk = steps.Call("SpreadUsedMaterialsForOMIn", Text::kSpreadFailed, [&] {
      return strategy_->SpreadUsedMaterialsForOMIn(road.vo, road.omInRS, road.omOutRS, mstype, errs);
    });
    r.allowOk = steps.Call("AllowSettle", Text::kAllowFailed, [&] {
      return strategy_->AllowSettle(conn, road.vo, road.omInRS, road.omOutRS, mstype, errs);
    });
  }
  Collect(road, steps, settings_.lang, quantity_);
  Judge(road);
  return road;
}

const ReceiptResult& SettleSession::Reassess(ReceiptRoad& road) {
  ReceiptResult& r = road.result;
  r.entries.clear();
  road.errs = std::make_shared<suite::ErrorList>();
  road.errsTaken = 0;
  Road steps(settings_.lang, r.entries, road.errs, road.errsTaken);
  if (road.reverse && !HoldsSettlement(*conn_, road.receipt.id)) {
    steps.Host(EntryKind::Error, Text::kNothingToReverse, {std::to_string(road.receipt.id)},
               {Variant(static_cast<double>(road.receipt.id))});
  } else if (!road.reverse && HoldsSettlement(*conn_, road.receipt.id)) {
    steps.Host(EntryKind::Error, Text::kAlreadySettled, {std::to_string(road.receipt.id)},
               {Variant(static_cast<double>(road.receipt.id))});
  }
  if (road.listOpen) {
    data::ConnectionRef conn = conn_;
    frame::ErrorListRef errs = road.errs;
    r.allowOk = steps.Call("AllowSettle", Text::kAllowFailed, [&] {
      return strategy_->AllowSettle(conn, road.vo, road.omInRS, road.omOutRS, road.mstype, errs);
    });
  }
  Collect(road, steps, settings_.lang, quantity_);
  Judge(road);
  return r;
}

void SettleSession::Judge(ReceiptRoad& road) {
  ReceiptResult& r = road.result;
  IdentifyEntries(r.entries, r.materials, quantity_, LangName(settings_.lang));
  // A release gives back what was applied: a shortfall accepted then is accepted again, unless the
  // operator names a larger tolerance.
  double tolerance = settings_.tolerance;
  if (road.reverse) {
    if (const auto latest = LatestHeader(*conn_, road.receipt.id); latest && !latest->reverse)
      tolerance = std::max(tolerance, latest->tolerance);
  }
  ApplyTolerance(r, tolerance, quantity_);
}

ReceiptView SettleSession::Show(const ReceiptRow& receipt, const std::string& issueWhere) {
  ReceiptView view;
  size_t taken = 0;
  Road road(settings_.lang, view.entries, std::make_shared<suite::ErrorList>(), taken);
  if (RefusedForInputs(*conn_, receipt.id, inputChecks_, road, settings_.lang)) return view;
  view.journal = HeadersOf(*conn_, static_cast<int32_t>(receipt.id));
  view.held = HeldByReceipt(*conn_, static_cast<int32_t>(receipt.id));
  data::ConnectionRef conn = conn_;
  data::RecordsetRef omInRS = ReceiptRecordset(receipt, false);
  data::RecordsetRef omOutRS = data::NewRecordset();
  frame::VoucherVORef vo = std::make_shared<suite::VoucherVO>();
  view.standardOk =
      road.Call("GetStandardMaterialsForSettle", WhyNoStandard(settings_.materialsMode, receipt),
                [&] { return strategy_->GetStandardMaterialsForSettle(conn, omInRS, vo); });
  const std::string sWhere = JoinConditions("", issueWhere);
  view.listOk = road.Call("GetOMOutListForSettle", Text::kListFailed, [&] {
    return strategy_->GetOMOutListForSettle(conn, omInRS, omOutRS,
                                            static_cast<int32_t>(frame::Direction::kSettle), sWhere);
  });
  view.materials = Materials(*vo);
  if (omOutRS->State() == data::ObjectState::Open && omOutRS->RecordCount() > 0) {
    for (omOutRS->MoveFirst(); !omOutRS->IsEOF(); omOutRS->MoveNext()) {
      OpenIssueRow row;
      row.autoId = NullToLng(omOutRS->Value(field::kAutoId));
      row.ddate = NullToStr(omOutRS->Value(field::kDDate)).substr(0, 10);
      row.cinvcode = NullToStr(omOutRS->Value(field::kCInvCode));
      field::FreeItems<Variant> free;
      for (size_t f = 0; f < kFreeItemCount; ++f) free[f] = omOutRS->Value(kFreeItemNames[f]);
      row.freeItems = FreeItemsText(free);
      row.cbustype = NullToStr(omOutRS->Value(field::kCBusType));
      row.iquantity = NullToDbl(omOutRS->Value(field::kIQuantity));
      row.isquantity = NullToDbl(omOutRS->Value(field::kIsQuantity));
      row.ineedmsquantity = NullToDbl(omOutRS->Value(field::kINeedMsQuantity));
      row.iunitcost = NullToDbl(omOutRS->Value(field::kIUnitCost));
      view.openRows.push_back(std::move(row));
    }
  }
  return view;
}

}  // namespace tarnwick::host

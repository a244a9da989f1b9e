#include "host/SettleSession.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>

#include "frame/modPublic.h"
#include "host/FreeItems.h"
#include "host/ConsumptionTolerance.h"
#include "host/SettlementJournal.h"
#include "host/UsageError.h"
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

constexpr const char* kFreeNames[10] = {"cfree1", "cfree2", "cfree3", "cfree4", "cfree5",
                                        "cfree6", "cfree7", "cfree8", "cfree9", "cfree10"};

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
  rs->SetValue("id", Variant(receipt.id));
  rs->SetValue("ccode", receipt.ccode);
  rs->SetValue("ddate", receipt.ddate);
  rs->SetValue("cvencode", receipt.cvencode);
  rs->SetValue("iomodid", receipt.iomodid);
  rs->SetValue("cinvcode", receipt.cinvcode);
  for (size_t i = 0; i < 10; ++i) rs->SetValue(kFreeNames[i], receipt.cfree[i]);
  Variant quantity = receipt.iquantity;
  if (reverse && !quantity.IsNull()) quantity = Variant(-quantity.ToDouble());
  rs->SetValue("iquantity", quantity);
  rs->SetValue("iMaterialFee", Variant(0.0));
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
    m.cinvcode = item->Value("cinvcode");
    for (size_t f = 0; f < 10; ++f) {
      const Variant v = item->Value(kFreeNames[f]);
      m.cfree[f] = v.IsEmpty() ? Variant::Null() : v;
    }
    m.iquantity = NullToDbl(item->Value("iquantity"));
    m.isquantity = NullToDbl(item->Value("isquantity"));
    m.ismoney = NullToDbl(item->Value("ismoney"));
    materials.push_back(std::move(m));
  }
  return materials;
}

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

// Runs the road's steps in order and keeps the entries in the order they arose: the error list's, and
// the host's own.
class Road {
 public:
  Road(Lang lang, std::vector<EntryResult>& entries) : lang_(lang), entries_(entries) {}

  const std::shared_ptr<suite::ErrorList>& errs() const { return errs_; }

  // Runs one call; an error it raises becomes a runtime entry and the result false. A false result that
  // left nothing in the error list gets the host's entry `why`.
  bool Call(const char* name, Text why, const std::function<bool()>& call) {
    bool ok = false;
    bool raised = false;
    try {
      ok = call();
    } catch (const automation::Error& e) {
      raised = true;
      Take();
      Host("runtime", Text::kCallRaised, {name, e.description()}, {Variant(name), Variant(e.description())});
    }
    const bool recorded = Take();
    if (!ok && !raised && !recorded) Host("error", why);
    return ok;
  }

  // The host's own entry: the text in the language with textArgs placed, and the key and arguments a
  // program reads (HostTextKey).
  void Host(std::string kind, Text id, const std::vector<std::string>& textArgs = {},
            std::vector<Variant> args = {}) {
    EntryResult e;
    e.kind = std::move(kind);
    e.text = HostText(lang_, id, textArgs);
    e.key = std::string(HostTextKey(id));
    e.args = std::move(args);
    entries_.push_back(std::move(e));
  }

 private:
  // Moves the error list's new entries over; true when there were any.
  bool Take() {
    const auto& all = errs_->Entries();
    const bool any = taken_ < all.size();
    for (; taken_ < all.size(); ++taken_) {
      EntryResult e;
      e.kind = KindName(all[taken_].kind);
      e.text = all[taken_].text;
      entries_.push_back(std::move(e));
    }
    return any;
  }

  Lang lang_;
  std::vector<EntryResult>& entries_;
  std::shared_ptr<suite::ErrorList> errs_ = std::make_shared<suite::ErrorList>();
  size_t taken_ = 0;
};

// The by-order materials fail silently for a receipt not made from an order; say so, with the way out.
Text WhyNoStandard(int32_t materialsMode, const ReceiptRow& receipt) {
  return materialsMode == 1 && NullToLng(receipt.iomodid) <= 0 ? Text::kNotFromOrder : Text::kStandardFailed;
}

std::string Trimmed(const std::string& s) {
  const size_t begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(" \t\r\n") - begin + 1);
}

// The operator's condition, with the host's own joined to it; the operator's is kept in parentheses so
// that an OR in it cannot widen the host's.
std::string JoinConditions(const std::string& host, const std::string& issueWhere) {
  const std::string own = Trimmed(issueWhere);
  if (own.empty()) return host;
  if (host.empty()) return own;
  return "(" + own + ") and " + host;
}

}  // namespace

SettleSession::SettleSession(data::ConnectionRef conn, const SettleSettings& settings)
    : conn_(std::move(conn)), settings_(settings) {
  settle::RegisterComponentClasses();
  suite::SetLanguage(LangName(settings.lang));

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

ReceiptResult SettleSession::Run(const ReceiptRow& receipt, bool reverse, const std::string& issueWhere) {
  ReceiptResult r;
  r.id = receipt.id;
  r.ccode = NullToStr(receipt.ccode);
  r.ddate = NullToStr(receipt.ddate);
  r.cvencode = NullToStr(receipt.cvencode);
  r.cinvcode = NullToStr(receipt.cinvcode);
  r.quantity = NullToDbl(receipt.iquantity);
  r.reverse = reverse;
  const int32_t mstype = reverse ? 2 : 1;
  const Lang lang = settings_.lang;
  Road road(lang, r.entries);

  const std::map<int32_t, HeldRow> held = HeldByReceipt(*conn_, receipt.id);
  std::string hostCondition;
  if (reverse) {
    if (held.empty()) {
      road.Host("error", Text::kNothingToReverse, {std::to_string(receipt.id)}, {Variant(receipt.id)});
      // AutoID is the key and never Null: the list opens empty.
      hostCondition = "recordoutlist.AutoID is null";
    } else {
      // Ids the host read from its own journal, written as digits.
      hostCondition = "recordoutlist.AutoID in (";
      bool first = true;
      for (const auto& [autoId, row] : held) {
        hostCondition += (first ? "" : ",") + std::to_string(autoId);
        first = false;
      }
      hostCondition += ")";
    }
  } else if (!held.empty()) {
    road.Host("error", Text::kAlreadySettled, {std::to_string(receipt.id)}, {Variant(receipt.id)});
  }
  const std::string sWhere = JoinConditions(hostCondition, issueWhere);

  data::ConnectionRef conn = conn_;
  data::RecordsetRef omInRS = ReceiptRecordset(receipt, reverse);
  data::RecordsetRef omOutRS = data::NewRecordset();
  frame::VoucherVORef vo = std::make_shared<suite::VoucherVO>();
  frame::ErrorListRef errs = road.errs();

  r.standardOk = road.Call("GetStandardMaterialsForSettle", WhyNoStandard(settings_.materialsMode, receipt),
                           [&] { return strategy_->GetStandardMaterialsForSettle(conn, omInRS, vo); });
  r.listOk = road.Call("GetOMOutListForSettle", Text::kListFailed, [&] {
    return strategy_->GetOMOutListForSettle(conn, omInRS, omOutRS, mstype, sWhere);
  });
  // Without a list there is nothing to spread and nothing to judge: the two calls are not made and
  // report false, the list's entry saying why.
  const bool listOpen = r.listOk && omOutRS->State() == data::ObjectState::Open;
  if (listOpen) {
    r.spreadOk = road.Call("SpreadUsedMaterialsForOMIn", Text::kSpreadFailed, [&] {
      return strategy_->SpreadUsedMaterialsForOMIn(vo, omInRS, omOutRS, mstype, errs);
    });
    r.allowOk = road.Call("AllowSettle", Text::kAllowFailed,
                          [&] { return strategy_->AllowSettle(conn, vo, omInRS, omOutRS, mstype, errs); });
  }

  r.materials = Materials(*vo);
  r.materialFee = NullToDbl(omInRS->Value("iMaterialFee"));
  if (listOpen) {
    omOutRS->SetFilter("");
    const int32_t selected = omOutRS->FieldOrdinal("bselected");
    const int32_t autoId = omOutRS->FieldOrdinal("AutoID");
    const int32_t itemindex = omOutRS->FieldOrdinal("itemindex");
    const int32_t code = omOutRS->FieldOrdinal("cinvcode");
    const int32_t quantity = omOutRS->FieldOrdinal("imsquantity");
    const int32_t price = omOutRS->FieldOrdinal("imsprice");
    if (omOutRS->RecordCount() > 0) omOutRS->MoveFirst();
    for (; !omOutRS->IsEOF(); omOutRS->MoveNext()) {
      if (NullToLng(omOutRS->Value(selected)) != 1) continue;
      r.rows.push_back({NullToLng(omOutRS->Value(autoId)), NullToLng(omOutRS->Value(itemindex)),
                        NullToStr(omOutRS->Value(code)), NullToDbl(omOutRS->Value(quantity)),
                        NullToDbl(omOutRS->Value(price))});
    }
  }

  if (reverse) {
    for (const RowResult& row : r.rows) {
      const auto it = held.find(row.autoId);
      const double holds = it == held.end() ? 0 : it->second.quantity;
      // A release has the opposite sign of what is held and is not larger.
      const bool fits = quantity_.Round(std::fabs(row.imsquantity)) <= quantity_.Round(std::fabs(holds)) &&
                        (row.imsquantity == 0 || (row.imsquantity < 0) != (holds < 0));
      if (!fits) {
        road.Host("error", Text::kReleaseExceeds,
                  {std::to_string(row.autoId), quantity_.Format(-row.imsquantity), quantity_.Format(holds)},
                  {Variant(row.autoId), Variant(quantity_.Round(-row.imsquantity)), Variant(quantity_.Round(holds))});
      }
    }
  }
  IdentifyEntries(r.entries, r.materials, quantity_, LangName(lang));
  // A reversal releases what was applied: a shortfall accepted then is accepted again, unless the operator
  // names a larger tolerance.
  const double tolerance =
      reverse ? std::max(settings_.tolerance, SettledTolerance(*conn_, receipt.id)) : settings_.tolerance;
  ApplyTolerance(r, tolerance, quantity_);
  return r;
}

ReceiptView SettleSession::Show(const ReceiptRow& receipt, const std::string& issueWhere) {
  ReceiptView view;
  Road road(settings_.lang, view.entries);
  data::ConnectionRef conn = conn_;
  data::RecordsetRef omInRS = ReceiptRecordset(receipt, false);
  data::RecordsetRef omOutRS = data::NewRecordset();
  frame::VoucherVORef vo = std::make_shared<suite::VoucherVO>();
  view.standardOk =
      road.Call("GetStandardMaterialsForSettle", WhyNoStandard(settings_.materialsMode, receipt),
                [&] { return strategy_->GetStandardMaterialsForSettle(conn, omInRS, vo); });
  const std::string sWhere = Trimmed(issueWhere);
  view.listOk = road.Call("GetOMOutListForSettle", Text::kListFailed,
                          [&] { return strategy_->GetOMOutListForSettle(conn, omInRS, omOutRS, 1, sWhere); });
  view.materials = Materials(*vo);
  if (omOutRS->State() == data::ObjectState::Open && omOutRS->RecordCount() > 0) {
    for (omOutRS->MoveFirst(); !omOutRS->IsEOF(); omOutRS->MoveNext()) {
      OpenIssueRow row;
      row.autoId = NullToLng(omOutRS->Value("AutoID"));
      row.ddate = NullToStr(omOutRS->Value("ddate")).substr(0, 10);
      row.cinvcode = NullToStr(omOutRS->Value("cinvcode"));
      std::array<Variant, 10> free;
      for (size_t f = 0; f < 10; ++f) free[f] = omOutRS->Value(kFreeNames[f]);
      row.freeItems = FreeItemsText(free);
      row.cbustype = NullToStr(omOutRS->Value("cbustype"));
      row.iquantity = NullToDbl(omOutRS->Value("iquantity"));
      row.isquantity = NullToDbl(omOutRS->Value("isquantity"));
      row.ineedmsquantity = NullToDbl(omOutRS->Value("ineedmsquantity"));
      row.iunitcost = NullToDbl(omOutRS->Value("iunitcost"));
      view.openRows.push_back(std::move(row));
    }
  }
  return view;
}

}  // namespace tarnwick::host

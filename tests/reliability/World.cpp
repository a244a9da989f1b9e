/*
 * Builds a fixed purchasing scenario in an in-memory SQLite database, drives a settlement strategy
 * over it, and reads the outcome back for tests to compare or print. The constructor makes the
 * schema and the collaborating objects, Seed fills the tables and opens a receipt, and the calls
 * after that hand the shared recordsets and voucher to the strategy. When the settings ask for
 * decoration, the strategy sees wrapped handles, while seeding and inspection go through the raw
 * objects underneath. Snapshot copies the issue list into plain values, and TotalsMismatch checks
 * that copy against the voucher's items.
 */
#include "tests/reliability/World.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "frame/modPublic.h"
#include "platform/data/DisconnectedRecordset.h"
#include "suite/LoginContext.h"
#include "suite/Schema.h"
#include "tests/reliability/FaultInjection.h"

namespace tarnwick::reliability {
namespace {

using frame::NullToDbl;
using frame::NullToLng;

// One row of recordoutlist as Seed inserts it. The iomomid values 11 and 12 match order material
// lines that Seed creates; row 6 has 0, which matches none.
struct Issue {
  int32_t id;
  const char* date;
  const char* code;
  const char* cfree2;  // nullptr: Null
  double quantity;
  // No value is stored as Null, which is distinct from a settled quantity of 0.0; row 3 is the one
  // that covers it.
  std::optional<double> settled;
  double cost;
  int32_t iomomid;
};

// Quantities and costs are binary fractions, so that sums over rows are exact in any order.
const Issue kIssues[] = {
    {1, "2026-01-05", "A01", nullptr, 6, 0.0, 2, 11},  {2, "2026-01-10", "A01", nullptr, -1, 0.0, 2, 11},
    {3, "2026-01-20", "A01", nullptr, 8, {}, 2.5, 11}, {4, "2026-01-06", "B02", "red", 4, 0.0, 1.25, 12},
    {5, "2026-01-07", "B02", "blue", 3, 0.0, 1, 12},   {6, "2026-01-08", "C03", nullptr, 2, 0.0, 3, 0},
    {7, "2026-01-09", "A01", nullptr, 5, 5.0, 2, 11},  {8, "2026-01-11", "B02", "red", 3, 2.0, 1.25, 12},
};

}  // namespace

namespace {

// Null and Empty get words of their own, so a failure message shows which of the two a cell held.
std::string Text(const Variant& v) {
  if (v.IsNull()) return "Null";
  if (v.IsEmpty()) return "Empty";
  if (v.IsObject()) return "(object)";
  return v.ToString();
}

}  // namespace

// GoogleTest finds these PrintTo overloads by argument type and uses them in failure messages.
// Rows come out in list order rather than by key, and each id in order must also be in rows, or
// at() throws.
void PrintTo(const ListState& state, std::ostream* os) {
  if (!state.open) {
    *os << "(closed)";
    return;
  }
  for (int32_t id : state.order) {
    const RowState& row = state.rows.at(id);
    *os << "\n  row " << id << ":";
    for (size_t c = 0; c < state.columns.size(); ++c) {
      const std::string& name = state.columns[c];
      // These four columns are printed for every row; any other column appears only when its
      // current value differs from the committed one, which keeps the message short.
      if (name != "bselected" && name != "imsquantity" && name != "imsprice" && name != "itemindex" &&
          row.current[c] == row.committed[c]) {
        continue;
      }
      *os << " " << name << "=" << Text(row.current[c]);
      if (!(row.current[c] == row.committed[c])) *os << " (committed " << Text(row.committed[c]) << ")";
    }
  }
}

void PrintTo(const ItemState& item, std::ostream* os) {
  *os << "{" << Text(item.cinvcode) << " iquantity=" << Text(item.iquantity)
      << " isquantity=" << Text(item.isquantity) << " ismoney=" << Text(item.ismoney) << "}";
}

void PrintTo(const Outcome& outcome, std::ostream* os) {
  if (outcome.threw) {
    *os << "error " << outcome.number << " " << outcome.description;
  } else {
    *os << (outcome.value ? "true" : "false");
  }
}

// Compares values rather than tracking edits, so a cell changed and then set back does not count
// as pending. A closed or empty list gives false.
bool ListState::HasPendingChanges() const {
  for (const auto& [id, row] : rows) {
    if (row.current != row.committed) return true;
  }
  return false;
}

World::World(const Settings& settings) : settings_(settings) {
  db_ = data::SqliteConnection::Open(":memory:");
  suite::CreateSchema(*db_);
  rawInfo_ = std::make_shared<suite::SystemInfo>();
  rawInfo_->SetSettleMaterialMode(int32_t{settings.materials});
  rawInfo_->SetSettleAttachMode(int32_t{settings.attach});
  rawInfo_->SetQuantityDecimals(2);
  rawInfo_->SetCurrentPeriod(3);
  // Day 28 exists in every month, so one format serves all twelve periods. Period 3, the current
  // one, ends on 2026-03-28, after both seeded receipts.
  for (int16_t p = 1; p <= 12; ++p) {
    char end[16];
    std::snprintf(end, sizeof end, "2026-%02d-28", static_cast<int>(p));
    rawInfo_->SetPeriodEnd(p, end);
  }
  rawVO_ = std::make_shared<suite::VoucherVO>();
  rawErrs_ = std::make_shared<suite::ErrorList>();
  frame::LoginContextRef login = std::make_shared<suite::LoginContext>("rel");
  data::RecordsetRef list = std::make_shared<data::DisconnectedRecordset>();
  strategy_ = std::make_shared<settle::clsSettleStrategy>();
  // The raw pointers are kept in either case, so the tests can inspect state without passing
  // through the wrappers. The list has no raw member; rawList unwraps it on demand.
  if (settings.decorated) {
    conn_ = DecorateConnection(db_);
    info_ = DecorateSystemInfo(rawInfo_);
    login_ = DecorateLogin(login);
    vo_ = DecorateVoucherVO(rawVO_);
    errs_ = DecorateErrorList(rawErrs_);
    omOutRS_ = DecorateRecordset(list);
  } else {
    conn_ = db_;
    info_ = rawInfo_;
    login_ = login;
    vo_ = rawVO_;
    errs_ = rawErrs_;
    omOutRS_ = list;
  }
}

World::~World() = default;

void World::Exec(const std::string& sql, const std::vector<Variant>& params) {
  db_->ExecuteNative(sql, params);
}

// Writes directly to the raw database. OpenReceipt has to come last, because it reads a row that
// this method inserts.
void World::Seed() {
  for (const char* code : {"A01", "C03", "D04"}) {
    Exec("insert into Inventory (cinvcode) values (?)", {Variant(code)});
  }
  // B02 is the one item with free item 2 configured, which is why its issue rows carry red or blue
  // while the others have Null.
  Exec("insert into Inventory (cinvcode, bConfigFree2) values ('B02', 1)");
  Exec(
      "insert into om_order_lines (iomodid, ccode, cvencode, cinvcode, iquantity) values (1, 'OM1', 'V1', "
      "'P1', 10)");
  // For the ordered 10 of P1, A01 needs 10 x 2 = 20 and B02 10 x 1 = 10, as in the parts list
  // below. D04 has 4 here against 10 x 0.5 = 5, and no issue rows at all.
  Exec(
      "insert into om_order_materials (momaterialsid, iomodid, cinvcode, cfree2, iquantity, bFVQty) values "
      "(11, 1, 'A01', null, 20, 1), (12, 1, 'B02', 'red', 10, 0), (13, 1, 'D04', null, 4, 1)");
  Exec(
      "insert into bom_lines (bomlineid, parent_cinvcode, cinvcode, cfree2, qty_per, scrap_rate, "
      "dvalid_from) "
      "values (1, 'P1', 'A01', null, 2, 0, '2026-01-01'), (2, 'P1', 'B02', 'red', 1, 0, '2026-01-01'), "
      "(3, 'P1', 'D04', null, 0.5, 0, '2026-01-01')");
  for (const Issue& issue : kIssues) {
    Exec(
        "insert into recordoutlist (AutoID, cvouchtype, cbustype, ccode, ddate, cvencode, cinvcode, cfree2, "
        "iquantity, isquantity, iunitcost, iomodid, iomomid) values (?, '11', '委外发料', 'OUT', ?, 'V1', ?, "
        "?, ?, ?, ?, 1, ?)",
        {Variant(issue.id), Variant(issue.date), Variant(issue.code),
         issue.cfree2 ? Variant(issue.cfree2) : Variant::Null(), Variant(issue.quantity),
         issue.settled ? Variant(*issue.settled) : Variant::Null(), Variant(issue.cost),
         Variant(issue.iomomid)});
  }
  // Receipt 2 has a negative quantity, so the settings can choose between a receipt of 5 and one
  // of -5.
  Exec(
      "insert into om_receipts (id, ccode, ddate, cvencode, iomodid, cinvcode, iquantity) values "
      "(1, 'R1', '2026-03-10', 'V1', 1, 'P1', 5), (2, 'R2', '2026-03-12', 'V1', 1, 'P1', -5)");
  OpenReceipt(settings_.receipt);
}

// Replaces the current receipt. The recordset is filled from the raw database and then detached,
// so later edits stay in memory and the table row keeps its values.
void World::OpenReceipt(int receipt) {
  data::RecordsetRef rs = std::make_shared<data::DisconnectedRecordset>();
  rs->Open("select * from om_receipts where id = " + std::to_string(receipt), *db_, data::CursorType::Static,
           data::LockType::BatchOptimistic);
  rs->Detach();
  omInRS_ = settings_.decorated ? DecorateRecordset(rs) : rs;
}

// This and the strategy calls below pass on the handles chosen in the constructor. Those that take
// omInRS_ need Seed or OpenReceipt to have run first.
bool World::Init() {
  return strategy_->InitStrategy(info_, login_, conn_);
}

bool World::Standard() {
  return strategy_->GetStandardMaterialsForSettle(conn_, omInRS_, vo_);
}

bool World::List(const std::string& sWhere) {
  return strategy_->GetOMOutListForSettle(conn_, omInRS_, omOutRS_, settings_.mstype, sWhere);
}

bool World::Spread() {
  return strategy_->SpreadUsedMaterialsForOMIn(vo_, omInRS_, omOutRS_, settings_.mstype, errs_);
}

bool World::Check(const std::string& key) {
  return strategy_->CheckOMOut(vo_, omInRS_, omOutRS_, settings_.mstype, errs_, key);
}

bool World::Allow() {
  return strategy_->AllowSettle(conn_, vo_, omInRS_, omOutRS_, settings_.mstype, errs_);
}

data::RecordsetRef World::rawList() const {
  return Undecorated(omOutRS_);
}

data::RecordsetRef World::rawReceipt() const {
  return Undecorated(omInRS_);
}

// Narrows the list to one row by a filter, which stays in force until another is set. SetRowValue
// writes to the current row, so this goes before it.
void World::Seek(int32_t autoId) {
  rawList()->SetFilter("AutoID=" + std::to_string(autoId));
}

void World::SetRowValue(const char* column, const Variant& value) {
  rawList()->SetValue(column, value);
}

// Walks the live recordset, then puts its filter and, where AutoID identifies the row, its
// position back, so a test may take a snapshot between two steps without disturbing the second.
ListState World::Snapshot() const {
  ListState state;
  data::Recordset& rs = *rawList();
  if (rs.State() != data::ObjectState::Open) return state;
  state.open = true;
  const std::string filter = rs.Filter();
  const bool onRow = !rs.IsBOF() && !rs.IsEOF();
  const int32_t id = rs.FindField("AutoID");
  // The position is remembered by AutoID value, since clearing the filter moves the cursor.
  const Variant current = onRow && id >= 0 ? rs.Value(id) : Variant();
  for (int32_t c = 0; c < rs.FieldCount(); ++c) state.columns.push_back(rs.FieldName(c));
  // Rows hidden by a filter must be captured too. The loop has no move to the first row; it relies
  // on setting the filter to place the cursor there.
  rs.SetFilter("");
  while (!rs.IsEOF()) {
    RowState row;
    for (int32_t c = 0; c < rs.FieldCount(); ++c) {
      row.current.push_back(rs.Value(c));
      row.committed.push_back(rs.OriginalValue(c));
    }
    // Without an AutoID column the keys are the positions 0, 1, 2 and so on.
    const int32_t key = id >= 0 ? NullToLng(rs.Value(id)) : static_cast<int32_t>(state.order.size());
    state.order.push_back(key);
    state.rows.emplace(key, std::move(row));
    rs.MoveNext();
  }
  rs.SetFilter(filter);
  if (onRow && id >= 0) {
    while (!rs.IsEOF() && !(rs.Value(id) == current)) rs.MoveNext();
  }
  return state;
}

std::vector<ItemState> World::Items() const {
  std::vector<ItemState> items;
  for (int32_t i = 1; i <= rawVO_->ItemCount(); ++i) {
    items.push_back({rawVO_->ItemValue(i, "cinvcode"), rawVO_->ItemValue(i, "iquantity"),
                     rawVO_->ItemValue(i, "isquantity"), rawVO_->ItemValue(i, "ismoney")});
  }
  return items;
}

Variant World::Fee() const {
  return rawReceipt()->Value("iMaterialFee");
}

// Counts tables alone, leaving out indexes, in the schema named session. The count query always
// yields one row, but Next must step onto it before it can be read.
int World::TempTables() const {
  auto reader = db_->QueryNative("select count(*) from session.sqlite_master where type = 'table'", {});
  reader->Next();
  return static_cast<int>(reader->GetInt64(0));
}

// Sums committed quantities and amounts per item and compares them with the voucher's own totals.
// The result is empty when they agree or the list is closed; otherwise it describes each
// difference.
std::string World::TotalsMismatch() const {
  const ListState list = Snapshot();
  if (!list.open) return "";
  auto column = [&](const char* name) {
    for (size_t c = 0; c < list.columns.size(); ++c) {
      if (automation::NameEquals(list.columns[c], name)) return c;
    }
    // The column count serves as the not-found marker, since no valid index can equal it.
    return list.columns.size();
  };
  const size_t quantity = column("imsquantity"), amount = column("imsprice"), index = column("itemindex");
  if (quantity == list.columns.size() || index == list.columns.size()) return "";
  const int32_t count = rawVO_->ItemCount();
  // Items are numbered from 1, which leaves slot 0 free to collect rows whose itemindex is outside
  // 1 to count.
  std::vector<double> sumQ(static_cast<size_t>(count) + 1, 0.0), sumA(static_cast<size_t>(count) + 1, 0.0);
  for (const auto& [id, row] : list.rows) {
    int32_t item = NullToLng(row.committed[index]);
    if (item < 1 || item > count) item = 0;
    sumQ[static_cast<size_t>(item)] += NullToDbl(row.committed[quantity]);
    sumA[static_cast<size_t>(item)] += NullToDbl(row.committed[amount]);
  }
  std::ostringstream out;
  if (sumQ[0] != 0 || sumA[0] != 0) out << "rows naming no item hold " << sumQ[0] << " / " << sumA[0] << "; ";
  for (int32_t i = 1; i <= count; ++i) {
    const double q = NullToDbl(rawVO_->ItemValue(i, "isquantity"));
    const double a = NullToDbl(rawVO_->ItemValue(i, "ismoney"));
    // The tolerance is absolute near zero and relative for large values: 1e-9 at 0, and about
    // 2.1e-8 at 20.
    const auto near = [](double x, double y) { return std::fabs(x - y) <= 1e-9 * (1 + std::fabs(x)); };
    if (!near(q, sumQ[static_cast<size_t>(i)]) || !near(a, sumA[static_cast<size_t>(i)])) {
      out << "item " << i << " holds " << q << " / " << a << ", its rows " << sumQ[static_cast<size_t>(i)]
          << " / " << sumA[static_cast<size_t>(i)] << "; ";
    }
  }
  return out.str();
}

}  // namespace tarnwick::reliability

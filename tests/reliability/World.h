// A settlement world for the reliability tests: an embedded database with a small outsourcing order,
// its bill of materials and issue rows, the receipt row set, the host's objects, and a settlement object
// over them. The host objects can be decorated for fault injection (FaultInjection.h); the checks read
// the undecorated objects, so that they never count as calls.
//
// The data: vendor V1, order line 1 (product P1, 10 pieces) with the materials A01 (20, follows the
// received quantity), B02 red (10) and D04 (4, follows); a bill of materials of P1 with the same
// materials; issue rows 1..8 of A01, B02 (red and blue), C03 (no order material) and rows already
// settled; receipt 1 (5 pieces of P1) and receipt 2 (a return of 5 pieces).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/automation/Error.h"
#include "platform/data/Recordset.h"
#include "platform/data/SqliteConnection.h"
#include "settle/clsSettleStrategy.h"
#include "suite/ErrorList.h"
#include "suite/SystemInfo.h"
#include "suite/VoucherVO.h"

namespace tarnwick::reliability {

using automation::Variant;

struct Settings {
  int materials = 1;  // iSettleMaterialMode
  int attach = 1;     // iSettleAttachMode
  int mstype = 1;
  int receipt = 1;  // the om_receipts row of omInRS
  bool decorated = true;
};

// What an operation did: its result, or the error it passed on.
struct Outcome {
  bool threw = false;
  bool value = false;
  int32_t number = 0;  // the error's number when it threw
  std::string description;
};

// One issue row of the list as it stands: every column's current and committed value.
struct RowState {
  std::vector<Variant> current;
  std::vector<Variant> committed;
  bool operator==(const RowState&) const = default;
};

struct ListState {
  bool open = false;
  std::vector<std::string> columns;
  std::vector<int32_t> order;        // AutoIDs in list order (no filter)
  std::map<int32_t, RowState> rows;  // by AutoID
  bool operator==(const ListState&) const = default;
  bool HasPendingChanges() const;
};

struct ItemState {
  Variant cinvcode, iquantity, isquantity, ismoney;
  bool operator==(const ItemState&) const = default;
};

// For readable failure messages.
void PrintTo(const ListState& state, std::ostream* os);
void PrintTo(const ItemState& item, std::ostream* os);
void PrintTo(const Outcome& outcome, std::ostream* os);

class World {
 public:
  explicit World(const Settings& settings);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The seed data above, unless the test inserts its own rows first with Exec and calls nothing here.
  void Seed();
  void Exec(const std::string& sql, const std::vector<Variant>& params = {});
  // Opens omInRS on the receipt of the settings (also done by the constructor after Seed when asked).
  void OpenReceipt(int receipt);

  // The public operations with the world's objects; errors are passed on.
  bool Init();
  bool Standard();
  bool List(const std::string& sWhere = "");
  bool Spread();
  bool Check(const std::string& key);
  bool Allow();

  // Catches an error of op into the outcome.
  template <typename Op>
  static Outcome Capture(Op&& op) {
    Outcome out;
    try {
      out.value = op();
    } catch (const automation::Error& e) {
      out.threw = true;
      out.number = e.number();
      out.description = e.description();
    }
    return out;
  }

  // The list on the row with the AutoID (under a filter on it, as a host positions it); the host's edit.
  void Seek(int32_t autoId);
  void SetRowValue(const char* column, const Variant& value);

  // Checks, on the undecorated objects. Snapshot leaves the list's filter and current row as they were.
  ListState Snapshot() const;
  std::vector<ItemState> Items() const;
  Variant Fee() const;
  // Temporary tables left on the connection.
  int TempTables() const;
  const suite::ErrorList& Errors() const { return *rawErrs_; }
  // For each item: its totals minus the sums of the committed imsquantity / imsprice of the rows whose
  // committed itemindex names it; and the amount on rows that name no item. Empty when the list is closed.
  std::string TotalsMismatch() const;

  const Settings& settings() const { return settings_; }
  std::shared_ptr<data::SqliteConnection> db() const { return db_; }
  std::shared_ptr<suite::SystemInfo> rawInfo() const { return rawInfo_; }
  std::shared_ptr<suite::VoucherVO> rawVO() const { return rawVO_; }
  data::RecordsetRef rawList() const;
  data::RecordsetRef rawReceipt() const;
  std::weak_ptr<settle::clsSettleStrategy> weakStrategy() const { return strategy_; }

  // The host's objects as the operations get them (decorated when the settings say so).
  std::shared_ptr<settle::clsSettleStrategy> strategy_;
  data::ConnectionRef conn_;
  automation::ObjectRef info_;
  frame::LoginContextRef login_;
  frame::VoucherVORef vo_;
  frame::ErrorListRef errs_;
  data::RecordsetRef omInRS_;
  data::RecordsetRef omOutRS_;

 private:
  Settings settings_;
  std::shared_ptr<data::SqliteConnection> db_;
  std::shared_ptr<suite::SystemInfo> rawInfo_;
  std::shared_ptr<suite::VoucherVO> rawVO_;
  std::shared_ptr<suite::ErrorList> rawErrs_;
};

}  // namespace tarnwick::reliability

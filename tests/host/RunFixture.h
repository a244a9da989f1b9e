// What the tests of settlement runs share: a small demo database, the request of an apply, what a
// run says of a receipt and leaves in the tables, and a connection that forwards every call to another
// (for a test to count or hide some).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/TestDatabase.h"
#include "host/DatabaseSchema.h"
#include "host/DemoData.h"
#include "host/SettlementRun.h"

namespace tarnwick::host {

inline std::unique_ptr<test_support::TestDatabase> DemoDatabase(test_support::Backend backend,
                                                                DemoSize size) {
  auto db = std::make_unique<test_support::TestDatabase>(backend);
  auto conn = db->Open();
  host::CreateDatabaseSchema(*conn);
  FillDemoData(*conn, size);
  return db;
}

inline RunRequest Apply() {
  RunRequest request;
  request.apply = true;
  request.operatorName = "test";
  request.settings.lang = Lang::EnUS;
  return request;
}

// What a result says: "applied ID" or "not applied ID", its entries and its rows.
inline std::string Said(const ReceiptResult& r) {
  std::string s = (r.applied ? "applied " : "not applied ") + std::to_string(r.id);
  for (const EntryResult& e : r.entries) s += " | " + e.text;
  for (const RowResult& row : r.rows)
    s += " " + std::to_string(row.autoId) + "=" + std::to_string(row.imsquantity);
  return s;
}

inline bool Applied(const std::string& said) {
  return said.rfind("applied ", 0) == 0;
}

// One run over the receipts (each road in a snapshot and each write in a unit of its own, or each
// receipt in one unit): what it says of each, in order.
inline std::vector<std::string> SettleAll(const data::ConnectionRef& conn,
                                          const std::vector<ReceiptRow>& receipts,
                                          bool snapshotRoads = false) {
  RunRequest request = Apply();
  request.snapshotRoads = snapshotRoads;
  SettlementRun run(conn, request, receipts.size());
  std::vector<std::string> said;
  for (const ReceiptRow& receipt : receipts) said.push_back(Said(run.Settle(receipt)));
  return said;
}

// Sets the settled quantity of an issue row: in full, or none (Null).
inline void SetSettled(data::Connection& conn, int64_t autoId, bool full) {
  conn.ExecuteNative(full ? "UPDATE recordoutlist SET isquantity = iquantity WHERE AutoID = ?"
                          : "UPDATE recordoutlist SET isquantity = NULL WHERE AutoID = ?",
                     {automation::Variant(static_cast<int32_t>(autoId))});
}

// What runs left in the tables a settlement writes, without the journal's own ids and times.
inline std::string Tables(data::Connection& conn) {
  std::string s;
  for (const char* sql : {"SELECT AutoID, isquantity FROM recordoutlist ORDER BY 1",
                          "SELECT id, iMaterialFee FROM om_receipts ORDER BY 1",
                          "SELECT receipt_id, AutoID, quantity FROM settlements ORDER BY 1, 2, id"}) {
    auto r = conn.QueryNative(sql, {});
    const int columns = static_cast<int>(r->Columns().size());
    while (r->Next()) {
      for (int c = 0; c < columns; ++c) s += (r->IsNull(c) ? "Null" : std::to_string(r->GetDouble(c))) + " ";
      s += ";";
    }
  }
  return s;
}

// Every call to the inner connection.
class ForwardingConnection : public data::Connection {
 public:
  explicit ForwardingConnection(data::ConnectionRef inner) : inner_(std::move(inner)) {}

  void Execute(std::string_view sql) override { inner_->Execute(sql); }
  std::unique_ptr<data::ResultReader> Query(std::string_view sql) override { return inner_->Query(sql); }
  int64_t ExecuteNative(std::string_view sql, const std::vector<automation::Variant>& params) override {
    return inner_->ExecuteNative(sql, params);
  }
  std::unique_ptr<data::ResultReader> QueryNative(std::string_view sql,
                                                  const std::vector<automation::Variant>& params) override {
    return inner_->QueryNative(sql, params);
  }
  data::SqlDialect Dialect() const override { return inner_->Dialect(); }
  void BeginTransaction(data::TransactionMode mode) override { inner_->BeginTransaction(mode); }
  void BeginKeyedWrite(const std::vector<std::string>& keys) override { inner_->BeginKeyedWrite(keys); }
  void BeginTrans() override { inner_->BeginTrans(); }
  void CommitTrans() override { inner_->CommitTrans(); }
  void RollbackTrans() override { inner_->RollbackTrans(); }
  bool InTransaction() const override { return inner_->InTransaction(); }
  void SetBusyTimeout(std::chrono::milliseconds timeout) override { inner_->SetBusyTimeout(timeout); }
  std::chrono::milliseconds BusyTimeout() const override { return inner_->BusyTimeout(); }
  void ShadowTable(std::string_view table) override { inner_->ShadowTable(table); }
  std::string DatabaseName() const override { return inner_->DatabaseName(); }
  std::optional<uint64_t> ContentStamp() override { return inner_->ContentStamp(); }

 protected:
  data::ConnectionRef inner_;
};

}  // namespace tarnwick::host

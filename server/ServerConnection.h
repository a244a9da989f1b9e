// ServerConnection: the connection this library hands out as "Tarnwick.Connection". A late-bound host
// creates it closed and opens it on a database (Open(name)), as it would open a data-access
// connection; it then stands wherever the component takes a connection. Every statement goes to the
// connection Open opened: a PostgreSQL server database for a postgresql:// or postgres:// URI, else the
// embedded SQLite file at that path (data::OpenConnection).
// Errors: any statement while closed raises Operation not allowed when the object is closed (3704);
// Open on an open connection raises 3705.
// Thread-safety: apartment-bound.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Connection.h"

namespace tarnwick::server {

class ServerConnection final : public data::Connection {
 public:
  std::string ClassName() const override { return "Connection"; }

  void Open(std::string_view path);
  void Close();
  bool IsOpen() const { return inner_ != nullptr; }
  // The open connection. Raises 3704 when closed.
  data::Connection& Inner() const;

  void Execute(std::string_view sql) override;
  std::unique_ptr<data::ResultReader> Query(std::string_view sql) override;
  int64_t ExecuteNative(std::string_view sql, const std::vector<automation::Variant>& params) override;
  std::unique_ptr<data::ResultReader> QueryNative(std::string_view sql,
                                                  const std::vector<automation::Variant>& params) override;
  void BeginTransaction(data::TransactionMode mode) override;
  void BeginKeyedWrite(const std::vector<std::string>& keys) override;
  data::SqlDialect Dialect() const override;
  void BeginTrans() override;
  void CommitTrans() override;
  void RollbackTrans() override;
  bool InTransaction() const override;
  void SetBusyTimeout(std::chrono::milliseconds timeout) override;
  std::chrono::milliseconds BusyTimeout() const override;
  void SetCommitDurability(data::CommitDurability durability) override;
  void ShadowTable(std::string_view table) override;
  std::string DatabaseName() const override;

 private:
  data::ConnectionRef inner_;
};

}  // namespace tarnwick::server

#include "server/ServerConnection.h"

#include "platform/automation/Error.h"
#include "platform/data/OpenConnection.h"
#include "suite/Schema.h"

namespace tarnwick::server {

void ServerConnection::Open(std::string_view path) {
  if (inner_) automation::Raise(automation::errc::kObjectOpen, "Connection");
  inner_ = data::OpenConnection(path, suite::SchemaNames());
}

void ServerConnection::Close() {
  if (!inner_) automation::Raise(automation::errc::kObjectClosed, "Connection");
  inner_.reset();
}

data::Connection& ServerConnection::Inner() const {
  if (!inner_) automation::Raise(automation::errc::kObjectClosed, "Connection");
  return *inner_;
}

void ServerConnection::Execute(std::string_view sql) {
  Inner().Execute(sql);
}

std::unique_ptr<data::ResultReader> ServerConnection::Query(std::string_view sql) {
  return Inner().Query(sql);
}

int64_t ServerConnection::ExecuteNative(std::string_view sql,
                                        const std::vector<automation::Variant>& params) {
  return Inner().ExecuteNative(sql, params);
}

std::unique_ptr<data::ResultReader> ServerConnection::QueryNative(
    std::string_view sql, const std::vector<automation::Variant>& params) {
  return Inner().QueryNative(sql, params);
}

void ServerConnection::BeginTransaction(data::TransactionMode mode) {
  Inner().BeginTransaction(mode);
}
void ServerConnection::BeginKeyedWrite(const std::vector<std::string>& keys) {
  Inner().BeginKeyedWrite(keys);
}
data::SqlDialect ServerConnection::Dialect() const {
  return Inner().Dialect();
}

void ServerConnection::BeginTrans() {
  Inner().BeginTrans();
}
void ServerConnection::CommitTrans() {
  Inner().CommitTrans();
}
void ServerConnection::RollbackTrans() {
  Inner().RollbackTrans();
}
bool ServerConnection::InTransaction() const {
  return Inner().InTransaction();
}
void ServerConnection::SetBusyTimeout(std::chrono::milliseconds timeout) {
  Inner().SetBusyTimeout(timeout);
}
void ServerConnection::SetCommitDurability(data::CommitDurability durability) {
  Inner().SetCommitDurability(durability);
}
std::chrono::milliseconds ServerConnection::BusyTimeout() const {
  return Inner().BusyTimeout();
}
void ServerConnection::ShadowTable(std::string_view table) {
  Inner().ShadowTable(table);
}
std::string ServerConnection::DatabaseName() const {
  return Inner().DatabaseName();
}

}  // namespace tarnwick::server

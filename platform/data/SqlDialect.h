// SqlDialect: the database engines a connection speaks to, and so the native SQL it takes.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnwick::data {

enum class SqlDialect : uint8_t { kSqlite, kPostgres };

// What ends a locking read in the dialect (Connection.h, TransactionMode::kLockingWrite): " FOR UPDATE"
// on PostgreSQL; nothing on SQLite, whose write lock holds the whole database.
constexpr std::string_view LockingClause(SqlDialect dialect) {
  return dialect == SqlDialect::kPostgres ? " FOR UPDATE" : "";
}

}  // namespace tarnwick::data

// SqlDialect: the database engines a connection speaks to, and so the native SQL it takes.
#pragma once

#include <cstdint>

namespace tarnwick::data {

enum class SqlDialect : uint8_t { kSqlite, kPostgres };

}  // namespace tarnwick::data

#include "host/Database.h"

#include <filesystem>
#include <system_error>

#include "host/UsageError.h"
#include "platform/automation/Error.h"
#include "platform/data/SqliteConnection.h"

namespace tarnwick::host {

data::ConnectionRef OpenDatabase(const std::string& path, bool mustExist) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  if (mustExist && !exists)
    throw UsageError(path + ": no such database (create it with: tarnwick init " + path + ")");
  if (exists && std::filesystem::is_directory(path, ec))
    throw UsageError(path + ": is a directory, not a database");
  data::ConnectionRef conn;
  try {
    conn = data::SqliteConnection::Open(path);
  } catch (const automation::Error& e) {
    throw UsageError(path + ": cannot open the database: " + e.description());
  }
  // SQLite opens any file and finds out on the first read that it is none of its own.
  int64_t tables = 0;
  try {
    auto r = conn->QueryNative("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'om_receipts'", {});
    if (r->Next()) tables = r->GetInt64(0);
  } catch (const automation::Error& e) {
    throw UsageError(path + ": is not a tarnwick database (" + e.description() +
                     "); create one with: tarnwick init NEW.db");
  }
  if (mustExist && tables == 0) {
    throw UsageError(path + ": is an SQLite database without tarnwick's tables; create them with: tarnwick init " +
                     path);
  }
  return conn;
}

}  // namespace tarnwick::host

#include "host/Database.h"

#include <filesystem>
#include <system_error>

#include "host/UsageError.h"
#include "platform/automation/Error.h"
#include "platform/data/DatabaseName.h"
#include "platform/data/OpenConnection.h"
#include "suite/Schema.h"

namespace tarnwick::host {
namespace {

data::ConnectionRef OpenServer(const std::string& uri, bool mustExist) {
  data::ConnectionRef conn;
  try {
    conn = data::OpenConnection(uri, suite::SchemaNames());
  } catch (const automation::Error& e) {
    throw UsageError(e.description());
  }
  if (mustExist) {
    // The receipts' table stands for the schema: init creates all of it in one transaction.
    auto r = conn->QueryNative("SELECT to_regclass('om_receipts') IS NOT NULL", {});
    if (!r->Next() || r->GetInt64(0) == 0) {
      throw UsageError(data::RedactedUri(uri) +
                       ": the database holds no Tarnwick tables (create them with: tarnwick init URI)");
    }
  }
  return conn;
}

// A disk that is full or fails (SQLite's SQLITE_FULL, SQLITE_IOERR) is no fault of the input: it stays
// a database failure (exit 3), not bad usage.
bool DiskFails(const automation::Error& e) {
  const std::string& text = e.description();
  return e.number() == automation::errc::kDatabaseFailure &&
         (text.find("disk I/O error") != std::string::npos || text.find("disk is full") != std::string::npos);
}

}  // namespace

std::string ShownName(const std::string& name) {
  return data::RedactedUri(name);
}

data::ConnectionRef OpenDatabase(const std::string& name, bool mustExist) {
  if (data::IsServerUri(name)) return OpenServer(name, mustExist);
  const std::string& path = name;
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  if (mustExist && !exists)
    throw UsageError(path + ": no such database (create it with: tarnwick init " + path + ")");
  if (exists && std::filesystem::is_directory(path, ec))
    throw UsageError(path + ": is a directory, not a database");
  data::ConnectionRef conn;
  try {
    conn = data::OpenConnection(path, suite::SchemaNames());
  } catch (const automation::Error& e) {
    if (e.description().find("not a database") != std::string::npos) {
      throw UsageError(path + ": is not a tarnwick database (" + e.description() +
                       "); create one with: tarnwick init NEW.db");
    }
    if (DiskFails(e))
      throw automation::Error(e.number(), e.source(),
                              path + ": cannot open the database: " + e.description());
    throw UsageError(path + ": cannot open the database: " + e.description());
  }
  // SQLite opens any file and finds out on the first read that it is none of its own.
  int64_t tables = 0;
  try {
    auto r = conn->QueryNative(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'om_receipts'", {});
    if (r->Next()) tables = r->GetInt64(0);
  } catch (const automation::Error& e) {
    if (DiskFails(e))
      throw automation::Error(e.number(), e.source(),
                              path + ": cannot open the database: " + e.description());
    throw UsageError(path + ": is not a tarnwick database (" + e.description() +
                     "); create one with: tarnwick init NEW.db");
  }
  if (mustExist && tables == 0) {
    throw UsageError(
        path + ": is an SQLite database without tarnwick's tables; create them with: tarnwick init " + path);
  }
  return conn;
}

}  // namespace tarnwick::host

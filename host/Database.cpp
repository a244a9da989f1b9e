#include "host/Database.h"

#include <filesystem>
#include <system_error>

#include "host/UsageError.h"
#include "platform/automation/Error.h"
#include "platform/data/DatabaseName.h"
#include "platform/data/OpenConnection.h"
#include "platform/data/SqliteConnection.h"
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
  try {
    return data::SqliteConnection::Open(path);
  } catch (const automation::Error& e) {
    throw UsageError(path + ": cannot open the database: " + e.description());
  }
}

}  // namespace tarnwick::host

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
  try {
    return data::SqliteConnection::Open(path);
  } catch (const automation::Error& e) {
    throw UsageError(path + ": cannot open the database: " + e.description());
  }
}

}  // namespace tarnwick::host

// OpenConnection: the connection to the database a name names (DatabaseName.h): a PostgresConnection for
// a postgresql:// or postgres:// URI, a SqliteConnection on the file at any other path (created when
// missing). Raises errc::kDatabaseError when the database cannot be opened; a server's error names the
// server and the database and never the password.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Connection.h"

namespace tarnwick::data {

// spellings: the names a server connection gives their case back (PostgresConnection::SetNameSpellings);
// unused for SQLite, which keeps the case of its names.
ConnectionRef OpenConnection(std::string_view name, const std::vector<std::string>& spellings = {});

}  // namespace tarnwick::data

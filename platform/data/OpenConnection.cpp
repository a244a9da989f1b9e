#include "platform/data/OpenConnection.h"

#include "platform/data/DatabaseName.h"
#include "platform/data/PostgresConnection.h"
#include "platform/data/SqliteConnection.h"

namespace tarnwick::data {

ConnectionRef OpenConnection(std::string_view name, const std::vector<std::string>& spellings) {
  if (IsServerUri(name)) {
    auto conn = PostgresConnection::Open(name);
    conn->SetNameSpellings(spellings);
    return conn;
  }
  return SqliteConnection::Open(name);
}

}  // namespace tarnwick::data

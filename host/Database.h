// Opening the database a command names: a postgresql:// or postgres:// URI names a PostgreSQL server
// database, any other name an embedded SQLite file.
#pragma once

#include <string>

#include "platform/data/Connection.h"

namespace tarnwick::host {

// The open database. With mustExist, a path that names no file raises UsageError naming it (so that a
// mistyped path never creates an empty database), and so does a database without the suite's tables;
// otherwise a missing file is created. A file that is not an SQLite database raises UsageError saying
// so, whatever mustExist. A server that cannot be reached or refuses the login raises UsageError naming
// the server and the database. A URI appears in a message only without its password.
data::ConnectionRef OpenDatabase(const std::string& name, bool mustExist);

// The name as a message may show it: a URI without its password, a path as it is.
std::string ShownName(const std::string& name);

}  // namespace tarnwick::host

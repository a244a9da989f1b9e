// Opening the embedded database file for a command.
#pragma once

#include <string>

#include "platform/data/Connection.h"

namespace tarnwick::host {

// The open database. With mustExist, a path that names no file raises UsageError naming it (so that a
// mistyped path never creates an empty database), and so does an SQLite database without the suite's
// tables; otherwise the file is created when absent. A file that is not an SQLite database raises
// UsageError saying so, whatever mustExist.
data::ConnectionRef OpenDatabase(const std::string& path, bool mustExist);

}  // namespace tarnwick::host

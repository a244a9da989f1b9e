// Opening the embedded database file for a command.
#pragma once

#include <string>

#include "platform/data/Connection.h"

namespace tarnwick::host {

// The open database. With mustExist, a path that names no file raises UsageError naming it (so that a
// mistyped path never creates an empty database); otherwise the file is created when absent.
data::ConnectionRef OpenDatabase(const std::string& path, bool mustExist);

}  // namespace tarnwick::host

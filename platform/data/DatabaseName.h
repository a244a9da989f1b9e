// How a database is named: a `postgresql://` or `postgres://` URI names a PostgreSQL server database (as
// libpq reads it: user, password, host or socket directory, port, database, and parameters such as
// sslmode or options); any other name is the path of an embedded SQLite file.
//
// A URI may carry a password (user:password@host, or password=... among its parameters); whatever the
// project shows of a URI (an error, a log, a report) goes through RedactedUri first, and a message of
// libpq that could quote part of the URI through WithoutPassword.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::data {

// True when name starts with postgresql:// or postgres:// (the scheme compared without regard to case).
bool IsServerUri(std::string_view name);

// The URI with the password of its user part and any password parameter replaced by "***"; a name that
// is no server URI is returned as it is.
std::string RedactedUri(std::string_view name);

// The message with every occurrence of the URI's password (as written and percent-decoded) replaced by
// "***". A name without a password leaves the message as it is.
std::string WithoutPassword(std::string_view message, std::string_view name);

}  // namespace tarnwick::data

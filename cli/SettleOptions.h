// The options shared by the commands that drive the settlement road (settle, show, demo):
// - the modes, the period, the decimals, the row limit and the language, read into SettleSettings;
// - the database with its busy timeout and commit durability;
// - the trial of the operator's --issue-where condition.
#pragma once

#include "cli/CommandLine.h"
#include "host/SettleSession.h"
#include "platform/data/Connection.h"

namespace tarnwick::cli {

// The settings of the road options (their values checked by the parser); the language from --lang or the
// environment (Language.h), UsageError for one that names neither language.
host::SettleSettings SettleSettingsFrom(const RoadOptions& options);

// The database of the command, waiting options.busyTimeoutMs for a lock another session holds, its
// commits as options.synchronous says (ApplySynchronous).
data::ConnectionRef OpenSettleDatabase(const RoadOptions& options);

// Sets the connection's commit durability from the value of --synchronous: "normal" or "full" (the
// parser checked it); "" leaves the engine's default (normal on a file, the server's own setting).
void ApplySynchronous(data::Connection& conn, const std::string& synchronous);

// Tries the operator's --issue-where condition on recordoutlist once, before any receipt runs. A
// condition the database rejects is then bad input: UsageError carrying the database's message. Inside
// the road the list would only fail without saying why.
void CheckIssueWhere(data::Connection& conn, const std::string& condition);

}  // namespace tarnwick::cli

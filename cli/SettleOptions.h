// The options shared by the commands that drive the settlement road (settle, show, demo): the modes,
// the period, the decimals, the row limit and the language, read into SettleSettings.
#pragma once

#include "cli/Options.h"
#include "host/SettleSession.h"
#include "platform/data/Connection.h"

namespace tarnwick::cli {

// --materials order|bom|manual, --attach order|inventory, --period N (1 or more), --quantity-decimals N
// (0 to the journal's decimals),
// --max-rows N, --lang zh-CN|en-US; UsageError for a bad value.
host::SettleSettings SettleSettingsFrom(const ParsedArgs& args);

inline constexpr int64_t kDefaultBusyTimeoutMs = 5000;

// The database of the command (its first word, which must name a file), waiting --busy-timeout MS
// (1 or more; default kDefaultBusyTimeoutMs) for a lock another session holds.
data::ConnectionRef OpenSettleDatabase(const ParsedArgs& args);

// Tries the operator's --issue-where condition on recordoutlist once, so that a condition the database
// rejects is bad input (UsageError carrying the database's message) before any receipt runs; inside the
// road the list would only fail without saying why.
void CheckIssueWhere(data::Connection& conn, const std::string& condition);

}  // namespace tarnwick::cli

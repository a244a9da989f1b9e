// The options shared by the commands that drive the settlement road (settle, show, demo): the modes,
// the period, the decimals, the row limit and the language, read into SettleSettings.
#pragma once

#include "cli/Options.h"
#include "cli/SettleSession.h"

namespace tarnwick::cli {

// --materials order|bom|manual, --attach order|inventory, --period N, --quantity-decimals N,
// --max-rows N, --lang zh-CN|en-US; UsageError for a bad value.
SettleSettings SettleSettingsFrom(const ParsedArgs& args);

}  // namespace tarnwick::cli

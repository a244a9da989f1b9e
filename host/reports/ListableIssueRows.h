// ListableIssueRows: the issue rows a settlement list can take, as the month-end reports select them.
// The condition is the list statement's, on the values it defines (attach/ListStatement.h), here with
// bound values.
#pragma once

#include <string>
#include <vector>

#include "platform/automation/Variant.h"

namespace tarnwick::host::reports {

// "alias.cvouchtype = ? AND alias.cbustype IN (?, ?, ?)", its values appended to params.
std::string ListableCondition(const std::string& alias, std::vector<automation::Variant>& params);

}  // namespace tarnwick::host::reports

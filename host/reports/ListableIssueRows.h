// ListableIssueRows: the issue rows a settlement list can take, as the month-end reports select them:
// voucher type 11 and the outsourcing business types, the same condition the list statement writes
// (attach/ListStatement.cpp), here with bound values.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/automation/Variant.h"

namespace tarnwick::host::reports {

inline constexpr const char* kListableVoucherType = "11";
inline constexpr std::array<const char*, 3> kListableBusinessTypes = {"委外发料", "委外盘点补差", "委外倒冲"};

// "alias.cvouchtype = ? AND alias.cbustype IN (?, ?, ?)", its values appended to params.
std::string ListableCondition(const std::string& alias, std::vector<automation::Variant>& params);

}  // namespace tarnwick::host::reports

/*
 * Builds an SQL condition on voucher type and business types with bound values; its text must be
 * placed in the statement in the order the values join params.
 */
#include "host/reports/ListableIssueRows.h"

#include "attach/ListStatement.h"

namespace tarnwick::host::reports {

std::string ListableCondition(const std::string& alias, std::vector<automation::Variant>& params) {
  params.emplace_back(std::string(attach::kListVoucherType));
  std::string sql = alias + ".cvouchtype = ? AND " + alias + ".cbustype IN (";
  for (size_t i = 0; i < attach::kListBusinessTypes.size(); ++i) {
    sql += i == 0 ? "?" : ", ?";
    params.emplace_back(std::string(attach::kListBusinessTypes[i]));
  }
  return sql + ")";
}

}  // namespace tarnwick::host::reports

#include "host/reports/ListableIssueRows.h"

namespace tarnwick::host::reports {

std::string ListableCondition(const std::string& alias, std::vector<automation::Variant>& params) {
  params.emplace_back(std::string(kListableVoucherType));
  std::string sql = alias + ".cvouchtype = ? AND " + alias + ".cbustype IN (";
  for (size_t i = 0; i < kListableBusinessTypes.size(); ++i) {
    sql += i == 0 ? "?" : ", ?";
    params.emplace_back(std::string(kListableBusinessTypes[i]));
  }
  return sql + ")";
}

}  // namespace tarnwick::host::reports

// IssueCondition: the operator's condition on the issue list (--issue-where) where it enters the list
// statement. The component places the whole condition after its own with "and", so the operator's part
// is kept in parentheses and must stand alone in them (data::StandaloneCondition): otherwise
// "1=1) OR (1=1" would close the host's parentheses and widen the list past the host's and the
// component's conditions.
// Thread-safety: pure functions.
#pragma once

#include <string>

namespace tarnwick::host {

// Raises UsageError naming --issue-where, the condition and the reason when the condition does not
// stand alone. A blank condition stands alone.
void RequireStandaloneIssueCondition(const std::string& issueWhere);

// The operator's condition in parentheses, joined to the host's own: "(COND) and HOST", "(COND)" or
// HOST. Raises as RequireStandaloneIssueCondition.
std::string JoinConditions(const std::string& host, const std::string& issueWhere);

}  // namespace tarnwick::host

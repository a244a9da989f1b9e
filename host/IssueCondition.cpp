/*
 * Checks the operator's condition and combines it with the host's: " a=1 " and "b=2" give "(a=1)
 * and b=2", while a blank one leaves the host's text unchanged.
 */
#include "host/IssueCondition.h"

#include "host/UsageError.h"
#include "platform/data/StandaloneCondition.h"

namespace tarnwick::host {
namespace {

std::string Trimmed(const std::string& s) {
  const size_t begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(" \t\r\n") - begin + 1);
}

}  // namespace

void RequireStandaloneIssueCondition(const std::string& issueWhere) {
  const std::string reason = data::StandaloneCondition(issueWhere);
  if (!reason.empty()) {
    throw UsageError("--issue-where: the condition '" + issueWhere + "' does not stand alone: " + reason);
  }
}

std::string JoinConditions(const std::string& host, const std::string& issueWhere) {
  const std::string own = Trimmed(issueWhere);
  if (own.empty()) return host;
  // Must come before either return below, so that no text gets its parentheses unchecked, even
  // without a host condition.
  RequireStandaloneIssueCondition(own);
  if (host.empty()) return "(" + own + ")";
  return "(" + own + ") and " + host;
}

}  // namespace tarnwick::host

#include "platform/data/StandaloneCondition.h"

#include <vector>

#include "platform/automation/Error.h"
#include "platform/data/TsqlTokens.h"

namespace tarnwick::data {

std::string StandaloneCondition(std::string_view condition) {
  std::vector<SqlToken> tokens;
  try {
    tokens = TokenizeTsql(condition);
  } catch (const automation::Error& e) {
    return e.description();
  }
  // Parentheses inside literals and quoted names are tokens of their own kind and do not count.
  std::vector<size_t> open;  // character positions, from 1
  for (const SqlToken& t : tokens) {
    if (t.kind != SqlTokenKind::Punct) continue;
    const size_t at = static_cast<size_t>(t.text.data() - condition.data()) + 1;
    if (t.text == "(") {
      open.push_back(at);
    } else if (t.text == ")") {
      if (open.empty())
        return "the ) at character " + std::to_string(at) +
               " closes a parenthesis the condition did not open";
      open.pop_back();
    }
  }
  if (!open.empty()) return "the ( at character " + std::to_string(open.back()) + " is not closed";
  return "";
}

}  // namespace tarnwick::data

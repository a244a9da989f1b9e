// SqlHints: a hint for a database message about an operator's condition (--where, --issue-where), where
// the condition used a function by a name other engines give it: the conditions are T-SQL, as the suite's
// database speaks it, so `ifnull(a, b)` is written `isnull(a, b)`.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::host {

// " (in T-SQL: isnull(a, b))" for a message that names a function with a T-SQL name, "" otherwise.
std::string SqlHint(std::string_view message);

}  // namespace tarnwick::host

// LiteralParameters: a statement's literal values taken out of its conditions, so that statements that
// differ only in the values they compare with share one compiled form.
//
// ParameterizeLiterals takes one SQLite statement that starts with SELECT, INSERT, UPDATE, DELETE or
// WITH and holds no parameter of its own, and replaces by `?` the literals that stand in a WHERE, ON or
// HAVING condition: single-quoted strings (text), decimal integers that fit 64 bits (integer) and decimal
// reals whose text is the shortest that gives their value (double). The clause is followed per level of
// parentheses: a parenthesis opened in a condition stays in it until a SELECT begins a query there.
// Left as they stand: literals of a select list, ORDER BY, GROUP BY, LIMIT, OFFSET, SET, VALUES or
// RETURNING; hex numbers, blobs, NULL, TRUE, FALSE, CURRENT_*; a string that names a collation or a type
// (after COLLATE, AS or IN) or an escape character; digits in identifiers and after a dot.
//
// Nothing (nullopt) for any other statement, for one with nothing to replace, and for any text the
// scanner is not sure about (a second statement, a number run into a name, an unclosed quote): the
// statement then runs as it stands. The text is read with the shared tokenizer (SqlTokens.h, SQLite
// lexicon). A pure function of its text: safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnwick::data {

using LiteralValue = std::variant<int64_t, double, std::string>;

struct ParameterizedStatement {
  std::string text;                  // the statement with `?` for each value taken out
  std::vector<LiteralValue> values;  // in the order of their `?`
};

std::optional<ParameterizedStatement> ParameterizeLiterals(std::string_view sql);

}  // namespace tarnwick::data

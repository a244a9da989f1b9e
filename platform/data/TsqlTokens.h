// TsqlTokens: the tokens of the T-SQL subset (TsqlRewrite.h), read by the one tokenizer (SqlTokens.h)
// and checked against what the subset takes, for the callers that must look at a text's tokens without
// translating it (StandaloneCondition.h). The rewrite tokenizes with it too.
// Thread-safety: a pure function.
#pragma once

#include <string_view>
#include <vector>

#include "platform/data/SqlTokens.h"

namespace tarnwick::data {

// The tokens of text, in order, covering every character; of the kinds Space, Word, Number, String,
// NString, Bracketed, Quoted, TempName and Punct only. Raises Error(errc::kUnsupportedSql) for what the
// subset refuses at the level of characters: a statement separator ;, a comment -- or /* */, a variable
// @x, a hex number, an operator or character outside the subset, and an unterminated literal or quoted
// name ("malformed T-SQL: unterminated string literal"), naming the first such token.
std::vector<SqlToken> TokenizeTsql(std::string_view text);

}  // namespace tarnwick::data

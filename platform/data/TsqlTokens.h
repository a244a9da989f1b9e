// TsqlTokens: the one tokenizer of the T-SQL subset (TsqlRewrite.h), for the callers that must look at
// a text's tokens without translating it (StandaloneCondition.h). The rewrite tokenizes with it too.
// Thread-safety: a pure function.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnwick::data {

enum class TsqlTokenKind : uint8_t {
  Space,      // blanks and line ends
  Word,       // a keyword or unquoted name
  Number,     // a decimal number
  String,     // '...', quotes doubled inside
  NString,    // N'...'
  Bracketed,  // [name]
  Quoted,     // "name"
  TempName,   // #name
  Punct,      // an operator, a parenthesis, a comma or a dot
};

struct TsqlToken {
  TsqlTokenKind kind;
  std::string_view text;  // as written, a view into the tokenized text
};

// The tokens of text, in order, covering every character. Raises Error(errc::kUnsupportedSql) for what
// the subset refuses at the level of characters: a statement separator ;, a comment -- or /* */, a
// variable @x, an operator or character outside the subset, and an unterminated literal or quoted name
// ("malformed T-SQL: unterminated string literal").
std::vector<TsqlToken> TokenizeTsql(std::string_view text);

}  // namespace tarnwick::data

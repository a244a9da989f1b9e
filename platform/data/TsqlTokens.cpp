#include "platform/data/TsqlTokens.h"

#include <string>

#include "platform/automation/Error.h"

namespace tarnwick::data {
namespace {

using automation::Error;
namespace errc = automation::errc;
using Kind = SqlTokenKind;

constexpr const char* kSource = "TsqlRewrite";

[[noreturn]] void Unsupported(std::string_view construct) {
  throw Error(errc::kUnsupportedSql, kSource, "unsupported T-SQL construct: " + std::string(construct));
}

[[noreturn]] void Malformed(std::string_view what) {
  throw Error(errc::kUnsupportedSql, kSource, "malformed T-SQL: " + std::string(what));
}

bool IsHex(std::string_view number) {
  return number.size() > 1 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X');
}

void CheckPunct(std::string_view p) {
  if (p == ";") Unsupported("statement separator ;");
  if (p.size() == 2) {
    if (p != "<=" && p != ">=" && p != "<>" && p != "!=") Unsupported("operator " + std::string(p));
  } else if (std::string_view("=<>+-*/%(),.").find(p[0]) == std::string_view::npos) {
    Unsupported("character " + std::string(p));
  }
}

const char* Unterminated(Kind kind) {
  switch (kind) {
    case Kind::Bracketed:
      return "unterminated [identifier]";
    case Kind::Quoted:
      return "unterminated \"identifier\"";
    default:
      return "unterminated string literal";
  }
}

// Raises for a token that the subset refuses.
void Check(const SqlToken& t) {
  switch (t.kind) {
    case Kind::Comment:
      Unsupported(t.text[0] == '-' ? "comment --" : "comment /* */");
    case Kind::Variable:
      Unsupported("variable " + std::string(t.text));
    case Kind::Placeholder:
      Unsupported("character ?");
    case Kind::Number:
      if (IsHex(t.text)) Unsupported("binary literal " + std::string(t.text));
      break;
    case Kind::TempName:
      if (t.text.substr(0, 2) == "##") Unsupported("global temporary table " + std::string(t.text));
      if (t.text.size() == 1) Malformed("# without a table name");
      break;
    case Kind::Punct:
      CheckPunct(t.text);
      break;
    default:
      break;
  }
  if (!t.closed) Malformed(Unterminated(t.kind));
}

}  // namespace

std::vector<SqlToken> TokenizeTsql(std::string_view text) {
  std::vector<SqlToken> tokens;
  SqlScanner scanner(text, SqlLexicon::kTsql);
  for (SqlToken token; scanner.Next(token);) {
    Check(token);
    tokens.push_back(token);
  }
  return tokens;
}

}  // namespace tarnwick::data

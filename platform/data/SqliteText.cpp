#include "platform/data/SqliteText.h"

#include <cstddef>

#include "platform/data/SqlTokens.h"
#include "platform/data/TsqlRewrite.h"

namespace tarnwick::data {
namespace {

using Kind = SqlTokenKind;

struct Token {
  Kind kind;
  std::string_view text;
  size_t begin;  // offset in the statement
  int depth;     // of parentheses around it
};

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The tokens of sql less its blanks, or nothing when a quote is left open or a comment appears (the
// rewrite writes none). The rewrite's output holds no brackets, backticks or blobs outside its literals,
// so the server's lexicon reads the output of both dialects.
std::optional<std::vector<Token>> Tokens(std::string_view sql) {
  std::vector<Token> tokens;
  int depth = 0;
  SqlScanner scanner(sql, SqlLexicon::kPostgres);
  for (SqlToken t; scanner.Next(t);) {
    if (!t.closed || t.kind == Kind::Comment) return std::nullopt;
    if (t.kind == Kind::Space) continue;
    if (t.kind == Kind::Punct && t.text == ")") --depth;
    tokens.push_back({t.kind, t.text, scanner.Offset(t), depth});
    if (t.kind == Kind::Punct && t.text == "(") ++depth;
  }
  return tokens;
}

// Whether a token can stand for a column: a name, or a number written as one word (an ordinal).
bool IsName(const Token& t) {
  return t.kind == Kind::Word || t.kind == Kind::Quoted ||
         (t.kind == Kind::Number && t.text.find_first_of(".+-") == std::string_view::npos);
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool WordIs(const Token& t, std::string_view lower) {
  return t.kind == Kind::Word && EqualNoCase(t.text, lower);
}

bool PunctIs(const Token& t, std::string_view text) {
  return t.kind == Kind::Punct && t.text == text;
}

std::string Unquoted(const Token& t) {
  if (t.kind != Kind::Quoted) return std::string(t.text);
  std::string name;
  const std::string_view body = t.text.substr(1, t.text.size() - 2);
  for (size_t i = 0; i < body.size(); ++i) {
    name.push_back(body[i]);
    if (body[i] == '"') ++i;
  }
  return name;
}

// The number of tokens from `at` that spell the table reference as `table` does (names of schemas in
// any case), or 0.
size_t MatchTable(const std::vector<Token>& tokens, size_t at, std::string_view table) {
  const auto own = Tokens(table);
  if (!own || own->empty() || at + own->size() > tokens.size()) return 0;
  for (size_t k = 0; k < own->size(); ++k) {
    const Token& a = tokens[at + k];
    const Token& b = (*own)[k];
    if (a.kind != b.kind) return 0;
    if (IsName(a) && a.kind != Kind::Quoted ? !EqualNoCase(a.text, b.text) : a.text != b.text) return 0;
  }
  return own->size();
}

}  // namespace

std::optional<OrderedFill> ParseOrderedFill(std::string_view sql, SqlDialect dialect) {
  const auto tokens = Tokens(sql);
  if (!tokens || tokens->size() < 9) return std::nullopt;
  const std::vector<Token>& t = *tokens;
  // The tokens up to the table's name: `create table session .` or `create temp table`.
  const bool server = dialect == SqlDialect::kPostgres;
  const size_t name = server ? 3 : 4;
  if (!WordIs(t[0], "create") ||
      (server ? !WordIs(t[1], "temp") || !WordIs(t[2], "table")
              : !WordIs(t[1], "table") || !WordIs(t[2], kSessionSchema) || !PunctIs(t[3], ".")) ||
      t[name].kind != Kind::Quoted || !WordIs(t[name + 1], "as") || !WordIs(t[name + 2], "select") ||
      WordIs(t[name + 3], "distinct") || WordIs(t[name + 3], "all")) {
    return std::nullopt;
  }
  const size_t select = name + 2;
  size_t order = 0;
  for (size_t i = select + 1; i < t.size(); ++i) {
    if (t[i].depth != 0) continue;
    if (WordIs(t[i], "limit") || WordIs(t[i], "offset")) return std::nullopt;
    if (WordIs(t[i], "order") && i + 1 < t.size() && WordIs(t[i + 1], "by")) order = i;
  }
  if (order == 0 || order + 2 >= t.size()) return std::nullopt;
  OrderedFill fill;
  fill.table = std::string(server ? "pg_temp" : kSessionSchema) + "." + std::string(t[name].text);
  fill.name = Unquoted(t[name]);
  fill.query = std::string(sql.substr(t[select].begin, t[order].begin - t[select].begin));
  fill.ordering = std::string(sql.substr(t[order + 2].begin));
  return fill;
}

std::optional<TableRead> ParseTableRead(std::string_view sql, std::string_view table) {
  const auto tokens = Tokens(sql);
  if (!tokens || tokens->size() < 4) return std::nullopt;
  const std::vector<Token>& t = *tokens;
  if (!WordIs(t[0], "select") || !PunctIs(t[1], "*") || !WordIs(t[2], "from")) return std::nullopt;
  const size_t length = MatchTable(t, 3, table);
  if (length == 0) return std::nullopt;
  size_t i = 3 + length;
  TableRead read;
  if (i == t.size()) return read;
  if (!WordIs(t[i], "order") || i + 1 >= t.size() || !WordIs(t[i + 1], "by")) return std::nullopt;
  i += 2;
  for (;;) {
    if (i >= t.size() || !IsName(t[i])) return std::nullopt;
    const size_t begin = t[i].begin;
    read.names.push_back(Unquoted(t[i]));
    ++i;
    if (i < t.size() && (WordIs(t[i], "asc") || WordIs(t[i], "desc"))) ++i;
    const size_t end = i < t.size() ? t[i].begin : sql.size();
    std::string_view term = sql.substr(begin, end - begin);
    while (!term.empty() && IsBlank(static_cast<unsigned char>(term.back()))) term.remove_suffix(1);
    read.terms.emplace_back(term);
    if (i == t.size()) return read;
    if (!PunctIs(t[i], ",")) return std::nullopt;
    ++i;
  }
}

std::string UnrepeatedTerms(std::string_view ordering, const std::vector<std::string>& earlier) {
  const auto tokens = Tokens(ordering);
  if (!tokens) return std::string(ordering);
  const std::vector<Token>& t = *tokens;
  std::vector<std::string> seen(earlier.begin(), earlier.end());
  const auto Seen = [&seen](std::string_view name) {
    for (const std::string& s : seen) {
      if (EqualNoCase(s, name)) return true;
    }
    return false;
  };
  std::string kept;
  size_t first = 0;
  while (first < t.size()) {
    size_t end = first;
    while (end < t.size() && !(t[end].depth == 0 && PunctIs(t[end], ","))) ++end;
    const size_t count = end - first;
    if (count == 0) return std::string(ordering);  // an empty term: not an ordering
    const bool named =
        IsName(t[first]) &&
        (count == 1 || (count == 2 && (WordIs(t[first + 1], "asc") || WordIs(t[first + 1], "desc"))));
    const std::string name = named ? Unquoted(t[first]) : std::string();
    if (!(named && Seen(name))) {
      const size_t from = t[first].begin;
      const size_t to = t[end - 1].begin + t[end - 1].text.size();
      if (!kept.empty()) kept += ", ";
      kept += ordering.substr(from, to - from);
      if (named) seen.push_back(name);
    }
    first = end + 1;
  }
  return kept;
}

bool IsDropOf(std::string_view sql, std::string_view table) {
  const auto tokens = Tokens(sql);
  if (!tokens || tokens->size() < 3) return false;
  const std::vector<Token>& t = *tokens;
  if (!WordIs(t[0], "drop") || !WordIs(t[1], "table")) return false;
  size_t i = 2;
  if (WordIs(t[i], "if")) {
    if (i + 1 >= t.size() || !WordIs(t[i + 1], "exists")) return false;
    i += 2;
  }
  const size_t length = MatchTable(t, i, table);
  return length != 0 && i + length == t.size();
}

}  // namespace tarnwick::data

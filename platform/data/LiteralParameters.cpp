#include "platform/data/LiteralParameters.h"

#include <charconv>
#include <cstring>

namespace tarnwick::data {
namespace {

// What the literals at one level of parentheses stand in.
enum class Clause { kOther, kCondition };

bool IsIdentStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool IsIdentChar(unsigned char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '$';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool WordIs(std::string_view word, const char* keyword) {
  const size_t n = std::strlen(keyword);
  if (word.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != keyword[i]) return false;
  }
  return true;
}

template <size_t N>
bool WordIsAny(std::string_view word, const char* const (&keywords)[N]) {
  for (const char* k : keywords) {
    if (WordIs(word, k)) return true;
  }
  return false;
}

constexpr const char* kStatements[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH"};
constexpr const char* kConditions[] = {"WHERE", "ON", "HAVING"};
constexpr const char* kOtherClauses[] = {"SELECT",    "FROM", "GROUP",     "ORDER",  "LIMIT",
                                         "OFFSET",    "SET",  "VALUES",    "UNION",  "EXCEPT",
                                         "INTERSECT", "JOIN", "RETURNING", "WINDOW", "USING"};
// A string after one of these is a name (a collation, a type, a table) or an escape character.
constexpr const char* kNamingWords[] = {"COLLATE", "AS", "IN", "ESCAPE"};

// The value of a decimal number as SQLite reads it, or nothing when unsure.
std::optional<LiteralValue> NumberValue(std::string_view text, bool real) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (!real) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last) return std::nullopt;  // beyond 64 bits SQLite reads a real
    return LiteralValue(value);
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last) return std::nullopt;
  // Only a text that is the shortest for its value: then every correct reading gives that value.
  char shortest[64];
  const auto printed = std::to_chars(shortest, shortest + sizeof shortest, value);
  if (printed.ec != std::errc() || std::string_view(shortest, printed.ptr - shortest) != text)
    return std::nullopt;
  return LiteralValue(value);
}

}  // namespace

std::optional<ParameterizedStatement> ParameterizeLiterals(std::string_view sql) {
  ParameterizedStatement out;
  out.text.reserve(sql.size());
  std::vector<Clause> clauses{Clause::kOther};
  std::string_view lastWord;    // the last significant token when it was a name or keyword
  std::string_view wordBefore;  // the name or keyword before that, when it came right before
  bool first = true;            // before the first token
  const size_t n = sql.size();
  size_t copied = 0;  // sql[copied, i) is still to be copied to out.text

  auto replace = [&](size_t from, size_t to, LiteralValue value) {
    out.text.append(sql.substr(copied, from - copied));
    out.text += '?';
    if (to < n && IsDigit(sql[to])) out.text += ' ';  // "?1" would be a numbered parameter
    copied = to;
    out.values.push_back(std::move(value));
  };
  auto significant = [&](std::string_view word) {
    wordBefore = lastWord;
    lastWord = word;
  };

  size_t i = 0;
  while (i < n) {
    const char c = sql[i];
    const auto uc = static_cast<unsigned char>(c);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      const size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? n : end + 1;
      continue;
    }
    if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) return std::nullopt;
      i = end + 2;
      continue;
    }
    if (first && !IsIdentStart(uc)) return std::nullopt;
    if (c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      while (true) {
        j = sql.find(close, j);
        if (j == std::string_view::npos) return std::nullopt;
        if (close != ']' && j + 1 < n && sql[j + 1] == close) {
          j += 2;
          continue;
        }
        break;
      }
      i = j + 1;
      significant("\"");  // a quoted name: not a keyword
      continue;
    }
    if (c == '\'') {
      std::string value;
      size_t j = i + 1;
      while (true) {
        const size_t q = sql.find('\'', j);
        if (q == std::string_view::npos) return std::nullopt;
        value.append(sql.substr(j, q - j));
        if (q + 1 < n && sql[q + 1] == '\'') {
          value += '\'';
          j = q + 2;
          continue;
        }
        j = q + 1;
        break;
      }
      if (i > 0 && (sql[i - 1] == '.' || IsIdentChar(static_cast<unsigned char>(sql[i - 1]))))
        return std::nullopt;  // a prefixed literal (N'..') or a quoted name after a dot
      if (clauses.back() == Clause::kCondition && !WordIsAny(lastWord, kNamingWords)) {
        replace(i, j, LiteralValue(std::move(value)));
      }
      i = j;
      significant({});
      continue;
    }
    if (IsIdentStart(uc)) {
      size_t j = i + 1;
      while (j < n && IsIdentChar(static_cast<unsigned char>(sql[j]))) ++j;
      const std::string_view word = sql.substr(i, j - i);
      if (first) {
        if (!WordIsAny(word, kStatements)) return std::nullopt;
        first = false;
      }
      if (j < n && sql[j] == '\'') {
        if (word.size() != 1 || (word[0] != 'x' && word[0] != 'X')) return std::nullopt;
        const size_t q = sql.find('\'', j + 1);  // a blob: hex digits only, left as it stands
        if (q == std::string_view::npos) return std::nullopt;
        i = q + 1;
        significant({});
        continue;
      }
      if (WordIs(word, "CONFLICT")) return std::nullopt;  // an upsert's target must match an index
      if (WordIsAny(word, kConditions)) {
        clauses.back() = Clause::kCondition;
      } else if (WordIsAny(word, kOtherClauses)) {
        clauses.back() = Clause::kOther;
      }
      i = j;
      significant(word);
      continue;
    }
    if (IsDigit(c)) {
      if (i > 0 && sql[i - 1] == '.') return std::nullopt;
      size_t j = i;
      if (c == '0' && i + 1 < n && (sql[i + 1] == 'x' || sql[i + 1] == 'X')) {
        j = i + 2;  // hex: left as it stands
        while (j < n && IsIdentChar(static_cast<unsigned char>(sql[j]))) ++j;
        i = j;
        significant({});
        continue;
      }
      bool real = false;
      while (j < n && IsDigit(sql[j])) ++j;
      if (j < n && sql[j] == '.') {
        real = true;
        ++j;
        while (j < n && IsDigit(sql[j])) ++j;
      }
      if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
        real = true;
        ++j;
        if (j < n && (sql[j] == '+' || sql[j] == '-')) ++j;
        if (j >= n || !IsDigit(sql[j])) return std::nullopt;
        while (j < n && IsDigit(sql[j])) ++j;
      }
      if (j < n && (IsIdentChar(static_cast<unsigned char>(sql[j])) || sql[j] == '.' || sql[j] == '\'' ||
                    sql[j] == '"'))
        return std::nullopt;
      if (clauses.back() == Clause::kCondition) {
        if (auto value = NumberValue(sql.substr(i, j - i), real)) replace(i, j, std::move(*value));
      }
      i = j;
      significant({});
      continue;
    }
    switch (c) {
      case '?':
      case ':':
      case '@':
      case '$':
      case '#':
      case ';':
        return std::nullopt;  // a parameter of its own, or a second statement
      case '(': {
        // The length of a type (cast(x as decimal(10, 2))) is no value.
        const bool typeLength = !lastWord.empty() && lastWord != "\"" && WordIs(wordBefore, "AS");
        clauses.push_back(typeLength ? Clause::kOther : clauses.back());
        break;
      }
      case ')':
        if (clauses.size() < 2) return std::nullopt;
        clauses.pop_back();
        break;
      default:
        break;
    }
    ++i;
    significant({});
  }
  if (first || clauses.size() != 1 || out.values.empty()) return std::nullopt;
  out.text.append(sql.substr(copied));
  return out;
}

}  // namespace tarnwick::data

#include "platform/data/LiteralParameters.h"

#include <charconv>
#include <string_view>

#include "platform/data/SqlTokens.h"

namespace tarnwick::data {
namespace {

// What the literals at one level of parentheses stand in.
enum class Clause { kOther, kCondition };

using Kind = SqlTokenKind;

bool IsWordChar(char c) {
  return IsSqlWordChar(static_cast<unsigned char>(c), SqlLexicon::kSqlite);
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHex(std::string_view number) {
  return number.size() > 1 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X');
}

// The value of a '..' literal, its doubled quotes single.
std::string Unquoted(std::string_view literal) {
  std::string value;
  const std::string_view body = literal.substr(1, literal.size() - 2);
  value.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    value.push_back(body[i]);
    if (body[i] == '\'') ++i;
  }
  return value;
}

bool WordIs(std::string_view word, std::string_view keyword) {
  const size_t n = keyword.size();
  if (word.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != keyword[i]) return false;
  }
  return true;
}

template <size_t N>
bool WordIsAny(std::string_view word, const std::string_view (&keywords)[N]) {
  for (std::string_view k : keywords) {
    if (WordIs(word, k)) return true;
  }
  return false;
}

constexpr std::string_view kStatements[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH"};
constexpr std::string_view kConditions[] = {"WHERE", "ON", "HAVING"};
constexpr std::string_view kOtherClauses[] = {"SELECT",    "FROM", "GROUP",     "ORDER",  "LIMIT",
                                              "OFFSET",    "SET",  "VALUES",    "UNION",  "EXCEPT",
                                              "INTERSECT", "JOIN", "RETURNING", "WINDOW", "USING"};
// A string after one of these is a name (a collation, a type, a table) or an escape character.
constexpr std::string_view kNamingWords[] = {"COLLATE", "AS", "IN", "ESCAPE"};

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

// The scan of one statement, token by token. Each step returns false when the scanner is not sure about
// the text, and the statement then runs as it stands.
class LiteralScan {
 public:
  explicit LiteralScan(std::string_view sql) : sql_(sql), scanner_(sql, SqlLexicon::kSqlite) {
    out_.text.reserve(sql.size());
  }

  std::optional<ParameterizedStatement> Run() {
    for (SqlToken t; scanner_.Next(t);) {
      if (!Step(t)) return std::nullopt;
    }
    if (first_ || clauses_.size() != 1 || out_.values.empty()) return std::nullopt;
    out_.text.append(sql_.substr(copied_));
    return std::move(out_);
  }

 private:
  bool Step(const SqlToken& t) {
    if (!t.closed) return false;
    if (t.kind == Kind::Space || t.kind == Kind::Comment) return true;
    if (first_ && t.kind != Kind::Word) return false;
    switch (t.kind) {
      case Kind::Word:
        return Word(t.text);
      case Kind::String:
        return String(t);
      case Kind::Number:
        return Number(t);
      case Kind::Quoted:
      case Kind::Bracketed:
        Significant("\"");  // a quoted name: not a keyword
        return true;
      case Kind::Punct:
        return Punct(t.text);
      case Kind::Blob:  // hex digits only, left as it stands
        Significant({});
        return true;
      default:  // a parameter of its own
        return false;
    }
  }

  bool Word(std::string_view word) {
    if (first_) {
      if (!WordIsAny(word, kStatements)) return false;
      first_ = false;
    }
    if (WordIs(word, "CONFLICT")) return false;  // an upsert's target must match an index
    if (WordIsAny(word, kConditions)) {
      clauses_.back() = Clause::kCondition;
    } else if (WordIsAny(word, kOtherClauses)) {
      clauses_.back() = Clause::kOther;
    }
    Significant(word);
    return true;
  }

  bool String(const SqlToken& t) {
    const char before = Before(t);
    // A prefixed literal (N'..') or a quoted name after a dot.
    if (before == '.' || IsWordChar(before)) return false;
    if (InCondition() && !WordIsAny(lastWord_, kNamingWords)) Replace(t, LiteralValue(Unquoted(t.text)));
    Significant({});
    return true;
  }

  bool Number(const SqlToken& t) {
    const std::string_view text = t.text;
    if (text[0] == '.' || Before(t) == '.') return false;  // digits after a dot
    Significant({});
    if (IsHex(text)) return true;  // left as it stands
    const char after = After(t);
    if (IsWordChar(after) || after == '.' || after == '\'' || after == '"') return false;
    const bool real = text.find_first_of(".eE") != std::string_view::npos;
    if (InCondition()) {
      if (auto value = NumberValue(text, real)) Replace(t, std::move(*value));
    }
    return true;
  }

  bool Punct(std::string_view p) {
    const bool typeLength = p == "(" && TypeLengthFollows();
    Significant({});
    switch (p[0]) {
      case ':':
      case '@':
      case '$':
      case '#':
      case ';':
        return false;  // a parameter of its own, or a second statement
      case '(':
        clauses_.push_back(typeLength ? Clause::kOther : clauses_.back());
        return true;
      case ')':
        if (clauses_.size() < 2) return false;
        clauses_.pop_back();
        return true;
      default:
        return true;
    }
  }

  // Whether a "(" here opens the length of a type (cast(x as decimal(10, 2))), which is no value.
  bool TypeLengthFollows() const {
    return !lastWord_.empty() && lastWord_ != "\"" && WordIs(wordBefore_, "AS");
  }

  bool InCondition() const { return clauses_.back() == Clause::kCondition; }

  void Replace(const SqlToken& t, LiteralValue value) {
    const size_t from = scanner_.Offset(t);
    out_.text.append(sql_.substr(copied_, from - copied_));
    out_.text += '?';
    copied_ = from + t.text.size();
    if (IsDigit(After(t))) out_.text += ' ';  // "?1" would be a numbered parameter
    out_.values.push_back(std::move(value));
  }

  // The last significant token when it was a name or keyword, and the one before it.
  void Significant(std::string_view word) {
    wordBefore_ = lastWord_;
    lastWord_ = word;
  }

  char Before(const SqlToken& t) const {
    const size_t at = scanner_.Offset(t);
    return at == 0 ? '\0' : sql_[at - 1];
  }
  char After(const SqlToken& t) const {
    const size_t at = scanner_.Offset(t) + t.text.size();
    return at < sql_.size() ? sql_[at] : '\0';
  }

  std::string_view sql_;
  SqlScanner scanner_;
  ParameterizedStatement out_;
  std::vector<Clause> clauses_{Clause::kOther};  // per level of parentheses
  std::string_view lastWord_;
  std::string_view wordBefore_;
  bool first_ = true;  // before the first token
  size_t copied_ = 0;  // sql_[copied_, ...) is still to be copied to out_.text
};

}  // namespace

std::optional<ParameterizedStatement> ParameterizeLiterals(std::string_view sql) {
  return LiteralScan(sql).Run();
}

}  // namespace tarnwick::data

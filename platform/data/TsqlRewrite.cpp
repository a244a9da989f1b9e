#include "platform/data/TsqlRewrite.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/automation/Error.h"
#include "platform/data/TsqlTokens.h"

namespace tarnwick::data {
namespace {

using automation::Error;
namespace errc = automation::errc;

constexpr const char* kSource = "TsqlRewrite";
constexpr size_t kNone = static_cast<size_t>(-1);

[[noreturn]] void Unsupported(std::string_view construct) {
  throw Error(errc::kUnsupportedSql, kSource, "unsupported T-SQL construct: " + std::string(construct));
}

[[noreturn]] void Malformed(std::string_view what) {
  throw Error(errc::kUnsupportedSql, kSource, "malformed T-SQL: " + std::string(what));
}

bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

template <size_t N>
bool Contains(const std::string_view (&set)[N], std::string_view word) {
  for (std::string_view w : set) {
    if (w == word) return true;
  }
  return false;
}

// Keywords of the subset, passed on as written.
constexpr std::string_view kKeywords[] = {
    "select", "distinct", "all",   "from",   "where",   "and",    "or",   "not",   "in",
    "is",     "null",     "like",  "escape", "between", "exists", "case", "when",  "then",
    "else",   "end",      "as",    "on",     "join",    "inner",  "left", "right", "full",
    "outer",  "cross",    "order", "by",     "group",   "having", "asc",  "desc"};

// Words that would mean something else, or something instead of an error, once they reach SQLite: T-SQL
// clauses and statements outside the subset, and SQLite's own operators, clauses and values.
constexpr std::string_view kRefused[] = {
    "union",     "intersect",   "except",  "with",         "over",         "top",
    "into",      "percent",     "ties",    "collate",      "values",       "exec",
    "execute",   "declare",     "set",     "insert",       "update",       "delete",
    "merge",     "create",      "alter",   "truncate",     "begin",        "commit",
    "rollback",  "transaction", "tran",    "drop",         "table",        "pivot",
    "unpivot",   "apply",       "for",     "option",       "output",       "print",
    "raiserror", "go",          "if",      "while",        "return",       "waitfor",
    "use",       "grant",       "revoke",  "deny",         "glob",         "regexp",
    "match",     "notnull",     "limit",   "offset",       "window",       "filter",
    "nulls",     "indexed",     "natural", "using",        "returning",    "pragma",
    "attach",    "detach",      "vacuum",  "current_date", "current_time", "current_timestamp",
    "true",      "false",       "ilike",   "similar",      "lateral",      "fetch"};

constexpr std::string_view kFunctions[] = {"isnull", "len",      "abs",   "upper",   "lower",
                                           "ltrim",  "rtrim",    "count", "sum",     "min",
                                           "max",    "coalesce", "round", "convert", "cast"};

using Kind = SqlTokenKind;
using Token = SqlToken;

// Builds the output text. Two pieces whose touching characters would run together into one token (two
// literals into one literal with a doubled quote, a word into a literal) get a blank between them.
class Out {
 public:
  void Add(std::string_view piece) {
    if (piece.empty()) return;
    if (!text_.empty() && Glues(text_.back()) && Glues(piece.front())) text_.push_back(' ');
    text_.append(piece);
  }
  std::string Take() { return std::move(text_); }

 private:
  static bool Glues(char c) {
    const auto u = static_cast<unsigned char>(c);
    return IsSqlWordChar(u, SqlLexicon::kTsql) || c == '\'' || c == '"';
  }
  std::string text_;
};

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string Unbracket(std::string_view bracketed) {
  std::string name;
  const std::string_view body = bracketed.substr(1, bracketed.size() - 2);
  for (size_t i = 0; i < body.size(); ++i) {
    name.push_back(body[i]);
    if (body[i] == ']') ++i;  // "]]" stands for "]"
  }
  return name;
}

// The body of a "quoted" identifier, a doubled quote standing for one.
std::string Unquote(std::string_view quoted) {
  std::string name;
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  for (size_t i = 0; i < body.size(); ++i) {
    name.push_back(body[i]);
    if (body[i] == '"') ++i;
  }
  return name;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && IsSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

struct Range {
  size_t begin;
  size_t end;
};

class Translator {
 public:
  Translator(std::vector<Token> tokens, SqlDialect dialect) : tokens_(std::move(tokens)), dialect_(dialect) {}

  std::string Statement() {
    CheckParentheses();
    const size_t first = Skip(0, tokens_.size());
    if (first == tokens_.size()) Malformed("empty statement");
    if (IsWord(first, "select")) return Select(first);
    if (IsWord(first, "drop")) return Drop(first);
    Unsupported("statement " + (tokens_[first].kind == Kind::Word ? Lower(tokens_[first].text)
                                                                  : std::string(tokens_[first].text)));
  }

 private:
  void CheckParentheses() const {
    int depth = 0;
    for (const Token& t : tokens_) {
      if (t.kind != Kind::Punct) continue;
      if (t.text == "(") ++depth;
      if (t.text == ")" && --depth < 0) Malformed("unbalanced parentheses");
    }
    if (depth != 0) Malformed("unbalanced parentheses");
  }

  // The first token at or after i (before end) that is no blank, or end.
  size_t Skip(size_t i, size_t end) const {
    while (i < end && tokens_[i].kind == Kind::Space) ++i;
    return i;
  }
  // The last token before i (at or after begin) that is no blank, or kNone.
  size_t SkipBack(size_t i, size_t begin) const {
    while (i > begin) {
      --i;
      if (tokens_[i].kind != Kind::Space) return i;
    }
    return kNone;
  }
  bool IsWord(size_t i, std::string_view lower) const {
    return i < tokens_.size() && tokens_[i].kind == Kind::Word && Lower(tokens_[i].text) == lower;
  }
  bool IsPunct(size_t i, std::string_view text) const {
    return i < tokens_.size() && tokens_[i].kind == Kind::Punct && tokens_[i].text == text;
  }
  bool IsLiteral(size_t i) const {
    return i != kNone && i < tokens_.size() &&
           (tokens_[i].kind == Kind::String || tokens_[i].kind == Kind::NString);
  }
  // The ")" that closes the "(" at open; the parentheses are balanced.
  size_t Closing(size_t open) const {
    int depth = 0;
    for (size_t i = open; i < tokens_.size(); ++i) {
      if (IsPunct(i, "(")) ++depth;
      if (IsPunct(i, ")") && --depth == 0) return i;
    }
    return tokens_.size();
  }
  // The arguments between the parentheses at open and close, split at the commas of their own level.
  std::vector<Range> Arguments(size_t open, size_t close) const {
    std::vector<Range> args;
    if (Skip(open + 1, close) == close) return args;
    int depth = 0;
    size_t begin = open + 1;
    for (size_t i = open + 1; i < close; ++i) {
      if (IsPunct(i, "(")) ++depth;
      if (IsPunct(i, ")")) --depth;
      if (depth == 0 && IsPunct(i, ",")) {
        args.push_back({begin, i});
        begin = i + 1;
      }
    }
    args.push_back({begin, close});
    return args;
  }

  std::string Select(size_t first) {
    const size_t n = tokens_.size();
    size_t i = first + 1;
    std::string modifier;
    size_t p = Skip(i, n);
    if (IsWord(p, "distinct") || IsWord(p, "all")) {
      modifier = Lower(tokens_[p].text);
      i = p + 1;
      p = Skip(i, n);
    }
    std::string limit;
    if (IsWord(p, "top")) {
      size_t q = Skip(p + 1, n);
      const bool parenthesized = IsPunct(q, "(");
      if (parenthesized) q = Skip(q + 1, n);
      if (q >= n || tokens_[q].kind != Kind::Number ||
          tokens_[q].text.find_first_not_of("0123456789") != std::string_view::npos) {
        Unsupported("top without a whole number");
      }
      limit = std::string(tokens_[q].text);
      ++q;
      if (parenthesized) {
        q = Skip(q, n);
        if (!IsPunct(q, ")")) Unsupported("top without a whole number");
        ++q;
      }
      const size_t r = Skip(q, n);
      if (IsWord(r, "percent")) Unsupported("top ... percent");
      if (IsWord(r, "with")) Unsupported("top ... with ties");
      i = q;
    }

    size_t into = kNone;
    int depth = 0;
    bool afterFrom = false;
    for (size_t j = i; j < n && into == kNone; ++j) {
      if (IsPunct(j, "(")) ++depth;
      if (IsPunct(j, ")")) --depth;
      if (depth == 0 && IsWord(j, "from")) afterFrom = true;
      if (IsWord(j, "into")) {
        if (depth != 0 || afterFrom) Unsupported("into");
        into = j;
      }
    }

    Out out;
    if (into != kNone) {
      const size_t target = Skip(into + 1, n);
      if (target >= n || tokens_[target].kind != Kind::TempName) Unsupported("select into a permanent table");
      const size_t after = Skip(target + 1, n);
      if (after < n && !IsWord(after, "from"))
        Unsupported("into followed by " + std::string(tokens_[after].text));
      out.Add((Postgres() ? "create temp table " + Name(tokens_[target].text)
                          : "create table " + TempTableRef(tokens_[target].text)) +
              " as select");
      out.Add(modifier);
      out.Add(Translate({i, into}));
      out.Add(Translate({target + 1, n}));
    } else {
      out.Add("select");
      out.Add(modifier);
      out.Add(Translate({i, n}));
    }
    if (!limit.empty()) out.Add(" limit " + limit);
    return out.Take();
  }

  std::string Drop(size_t first) {
    const size_t n = tokens_.size();
    const size_t p = Skip(first + 1, n);
    if (!IsWord(p, "table")) Unsupported("drop " + (p < n ? Lower(tokens_[p].text) : std::string()));
    size_t q = Skip(p + 1, n);
    bool ifExists = false;
    if (IsWord(q, "if")) {
      const size_t r = Skip(q + 1, n);
      if (!IsWord(r, "exists")) Malformed("drop table if without exists");
      ifExists = true;
      q = Skip(r + 1, n);
    }
    if (q >= n) Malformed("drop table without a table name");
    if (tokens_[q].kind != Kind::TempName) Unsupported("drop table of a permanent table");
    if (Skip(q + 1, n) < n) Unsupported("drop table of more than one table");
    return std::string("drop table ") + (ifExists ? "if exists " : "") + TempTableRef(tokens_[q].text);
  }

  std::string Translate(Range range) const {
    Out out;
    for (size_t i = range.begin; i < range.end; ++i) {
      const Token& t = tokens_[i];
      switch (t.kind) {
        case Kind::Space:
        case Kind::Number:
        case Kind::String:
          out.Add(t.text);
          break;
        case Kind::Quoted:
          out.Add(Postgres() ? Name(Unquote(t.text)) : std::string(t.text));
          break;
        case Kind::NString:
          out.Add(t.text.substr(1));
          break;
        case Kind::Bracketed:
          out.Add(Name(Unbracket(t.text)));
          break;
        case Kind::TempName:
          out.Add(TempTableRef(t.text));
          break;
        case Kind::Punct:
          // T-SQL joins strings with +; SQLite would add them as numbers.
          if (t.text == "+" && (IsLiteral(SkipBack(i, range.begin)) || IsLiteral(Skip(i + 1, range.end)))) {
            Unsupported("string concatenation +");
          }
          out.Add(t.text);
          break;
        case Kind::Word:
          i = Word(i, range, out);
          break;
        default:  // refused by TokenizeTsql
          break;
      }
    }
    return out.Take();
  }

  // Translates the word at i (and, for a function, its arguments); returns the last token consumed.
  size_t Word(size_t i, Range range, Out& out) const {
    const std::string word = Lower(tokens_[i].text);
    if (Contains(kRefused, word)) Unsupported(word);
    const size_t next = Skip(i + 1, range.end);
    if (word == "is") {
      const size_t k = IsWord(next, "not") ? Skip(next + 1, range.end) : next;
      if (!IsWord(k, "null")) Unsupported("is without null");
    }
    if (word == "like" && next < range.end && IsLiteral(next) &&
        tokens_[next].text.find('[') != std::string_view::npos) {
      Unsupported("like pattern with [ ]");
    }
    if (Contains(kKeywords, word)) {
      out.Add(tokens_[i].text);
      return i;
    }
    if (IsPunct(next, "(")) return Function(i, next, out);
    if (word == "isnull") Unsupported("isnull without arguments");
    // A T-SQL name may hold @, $ and #, which SQLite would not read as part of a name.
    if (tokens_[i].text.find_first_of("@$#") != std::string_view::npos) {
      out.Add(Name(tokens_[i].text));
    } else {
      out.Add(tokens_[i].text);
    }
    return i;
  }

  size_t Function(size_t nameAt, size_t open, Out& out) const {
    const std::string name = Lower(tokens_[nameAt].text);
    const size_t close = Closing(open);
    if (IsPunct(SkipBack(nameAt, 0), ".")) Unsupported("function " + name + " of a schema");
    if (!Contains(kFunctions, name)) Unsupported("function " + name);
    const std::vector<Range> args = Arguments(open, close);
    auto inner = [&] { return Translate({open + 1, close}); };
    auto requireArgs = [&](size_t count) {
      if (args.size() == count) return;
      Unsupported("function " + name + " with " + std::to_string(args.size()) +
                  (args.size() == 1 ? " argument" : " arguments"));
    };
    if (name == "isnull") {
      requireArgs(2);
      out.Add((Postgres() ? "coalesce(" : "ifnull(") + inner() + ")");
    } else if (name == "len") {
      requireArgs(1);
      out.Add("length(rtrim(" + inner() + "))");
    } else if (name == "abs" || name == "upper" || name == "lower" || name == "ltrim" || name == "rtrim" ||
               name == "count" || name == "sum" || name == "min" || name == "max") {
      requireArgs(1);
      out.Add(name + "(" + inner() + ")");
    } else if (name == "coalesce") {
      if (args.size() < 2) requireArgs(2);
      out.Add(name + "(" + inner() + ")");
    } else if (name == "round") {
      // SQLite takes a negative precision as 0; T-SQL rounds left of the point.
      requireArgs(2);
      const size_t digits = Skip(args[1].begin, args[1].end);
      if (digits == args[1].end || tokens_[digits].kind != Kind::Number ||
          tokens_[digits].text.find_first_not_of("0123456789") != std::string_view::npos ||
          Skip(digits + 1, args[1].end) != args[1].end) {
        Unsupported("round without a whole-number literal precision");
      }
      if (Postgres()) {
        // The server rounds only numeric values to a number of decimals.
        out.Add("cast(round(cast(" + std::string(Trim(Translate(args[0]))) + " as numeric)," +
                std::string(tokens_[digits].text) + ") as double precision)");
      } else {
        out.Add(name + "(" + inner() + ")");
      }
    } else if (name == "convert") {
      if (args.size() == 3) Unsupported("convert with a style");
      requireArgs(2);
      out.Add(Conversion(args[0], std::string(Trim(Translate(args[1])))));
    } else {  // cast
      size_t as = kNone;
      int depth = 0;
      for (size_t k = open + 1; k < close; ++k) {
        if (IsPunct(k, "(")) ++depth;
        if (IsPunct(k, ")")) --depth;
        if (depth == 0 && IsWord(k, "as")) as = k;
      }
      if (as == kNone) Malformed("cast without as");
      out.Add(Conversion({as + 1, close}, std::string(Trim(Translate({open + 1, as})))));
    }
    return close;
  }

  // The SQLite form of converting `expr` to the T-SQL type written in `type`.
  std::string Conversion(Range type, const std::string& expr) const {
    const size_t nameAt = Skip(type.begin, type.end);
    if (nameAt == type.end || tokens_[nameAt].kind != Kind::Word) Malformed("conversion without a type");
    const std::string name = Lower(tokens_[nameAt].text);
    std::string length;  // "" when none is given
    size_t k = Skip(nameAt + 1, type.end);
    if (IsPunct(k, "(")) {
      const size_t arg = Skip(k + 1, type.end);
      if (arg == type.end || (tokens_[arg].kind != Kind::Number && !IsWord(arg, "max"))) {
        Malformed("type length");
      }
      length = Lower(tokens_[arg].text);
      k = Skip(arg + 1, type.end);
      if (!IsPunct(k, ")")) Unsupported("conversion to " + name);
      k = Skip(k + 1, type.end);
    }
    if (k != type.end) Malformed("conversion type");
    const bool noLength = length.empty();
    const bool integral =
        name == "int" || name == "integer" || name == "bigint" || name == "smallint" || name == "tinyint";
    if (noLength && integral)
      return Postgres() ? ServerIntegerCast(name, expr) : "cast(" + expr + " as integer)";
    if (noLength && name == "float")
      return "cast(" + expr + (Postgres() ? " as double precision)" : " as real)");
    if (name == "nvarchar" || name == "varchar") {
      if (length == "max") return "cast(" + expr + " as text)";
      // T-SQL cuts the text to the length of the type; without one, to 30 characters.
      return "cast(substr(cast(" + expr + " as text),1," + (noLength ? std::string("30") : length) +
             ") as text)";
    }
    // Both give the ISO text the embedded database holds: "YYYY-MM-DD HH:MM:SS" and "YYYY-MM-DD".
    if (noLength && name == "datetime")
      return Postgres() ? "cast(" + expr + " as timestamp(0))" : "datetime(" + expr + ")";
    if (noLength && name == "date") return Postgres() ? "cast(" + expr + " as date)" : "date(" + expr + ")";
    Unsupported("conversion to " + name + (noLength ? "" : "(" + length + ")"));
  }

  // T-SQL and SQLite cut the fraction off when converting to an integer; the server's cast rounds it, so
  // anything but a whole-number literal or null is truncated first.
  static std::string ServerIntegerCast(const std::string& name, const std::string& expr) {
    const std::string target = name == "bigint"                       ? "bigint"
                               : (name == "int" || name == "integer") ? "integer"
                                                                      : "smallint";
    const bool plain =
        expr == "null" || expr == "NULL" || expr.find_first_not_of("0123456789") == std::string::npos;
    if (plain) return "cast(" + expr + " as " + target + ")";
    // bigint through numeric: a double holds only 53 bits of a whole number.
    const char* via = target == "bigint" ? "numeric" : "double precision";
    return "cast(trunc(cast(" + expr + " as " + via + ")) as " + target + ")";
  }

  bool Postgres() const { return dialect_ == SqlDialect::kPostgres; }

  // A name written quoted. The server folds unquoted names to lower case, and T-SQL names are not case
  // sensitive, so on the server a quoted name is written in lower case to find what an unquoted one finds.
  std::string Name(std::string_view name) const {
    return QuoteIdentifier(Postgres() ? Lower(name) : std::string(name));
  }

  // A temporary table of the session: the server's pg_temp and the in-memory database the SQLite
  // connection attaches as kSessionSchema are private to the connection.
  std::string TempTableRef(std::string_view name) const {
    return (Postgres() ? std::string("pg_temp.") : std::string(kSessionSchema) + ".") + Name(name);
  }

  std::vector<Token> tokens_;
  SqlDialect dialect_;
};

}  // namespace

std::string RewriteTsql(std::string_view tsql, SqlDialect dialect) {
  return Translator(TokenizeTsql(tsql), dialect).Statement();
}

}  // namespace tarnwick::data

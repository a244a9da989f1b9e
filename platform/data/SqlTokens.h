// SqlTokens: the one tokenizer of statement text, for the T-SQL subset (TsqlTokens.h) and for the native
// SQL of SQLite and of the server. Every scanner of statement text reads its tokens from here: the
// rewrite, the check of a standalone condition, the binding of literals, the placeholders and spellings
// of native statements, and the reading of the rewrite's own output.
//
// The tokens cover every character of the text, in order, each a view into it: a caller rebuilds the
// text exactly by joining them. The tokenizer refuses nothing; it marks what the text ends inside
// (a literal, a quoted name, a comment) as not closed, and each caller decides what it takes.
//
// Per lexicon:
//   all        blanks; '..' and "..", their quote doubled inside; -- (up to the line end, which it
//              leaves out) and /* */ comments; words (a letter, _ or a byte >= 0x80 first, then also
//              digits and $); numbers 12, 1.5, .5, 1., 1e5, 1.5E-3 and 0x1F; ? placeholders; the
//              operators <= >= <> != << >> == -> !< !> || as one token; any other character alone
//   T-SQL      N'..' strings; [names] with ]] inside; #temp names and @variables; @ and # also
//              inside words
//   SQLite     x'..' blobs; [names] (no doubling); `names` with `` inside
//   server     [ and ` are characters of their own
// An exponent belongs to a number only when a digit follows it (after an optional sign).
// Thread-safety: a scanner is used by one thread; the functions are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnwick::data {

enum class SqlLexicon : uint8_t { kTsql, kSqlite, kPostgres };

enum class SqlTokenKind : uint8_t {
  Space,        // blanks and line ends
  Comment,      // -- ... or /* ... */
  Word,         // a keyword or unquoted name
  Number,       // a decimal or hex number
  String,       // '...'
  NString,      // N'...' (T-SQL)
  Blob,         // x'...' (SQLite)
  Bracketed,    // [name] (T-SQL, SQLite)
  Quoted,       // "name", and `name` on SQLite
  TempName,     // #name (T-SQL)
  Variable,     // @name (T-SQL)
  Placeholder,  // ?
  Punct,        // an operator, a parenthesis, a comma, a dot or any other character
};

struct SqlToken {
  SqlTokenKind kind = SqlTokenKind::Space;
  bool closed = true;     // false: a literal, quoted name or comment that the text ends inside
  std::string_view text;  // as written, a view into the tokenized text
};

// Whether c continues a word of the lexicon.
bool IsSqlWordChar(unsigned char c, SqlLexicon lexicon);

// Reads the tokens of a text one at a time, without allocating.
class SqlScanner {
 public:
  SqlScanner(std::string_view text, SqlLexicon lexicon);

  // Sets token to the next token and returns true, or returns false at the end of the text.
  bool Next(SqlToken& token) {
    if (pos_ >= text_.size()) return false;
    const size_t start = pos_;
    token.closed = true;
    token.kind = Scan(token.closed);
    token.text = std::string_view(text_.data() + start, pos_ - start);
    return true;
  }

  // The offset of a token of this text from its start.
  size_t Offset(const SqlToken& token) const { return static_cast<size_t>(token.text.data() - text_.data()); }

 private:
  unsigned char At(size_t i) const { return i < text_.size() ? static_cast<unsigned char>(text_[i]) : '\0'; }
  SqlTokenKind Scan(bool& closed);
  SqlTokenKind Take(size_t end, SqlTokenKind kind) {
    pos_ = end;
    return kind;
  }
  size_t EndOfQuoted(size_t open, char close, bool doubled, bool& closed) const;
  size_t EndOfWord(size_t i) const;
  size_t EndOfNumber(size_t i) const;
  size_t EndOfComment(size_t i, bool& closed) const;

  std::string_view text_;
  SqlLexicon lexicon_;
  uint8_t wordPart_;  // the class of the characters that continue a word
  size_t pos_ = 0;
};

// All the tokens of text, in order.
std::vector<SqlToken> TokenizeSql(std::string_view text, SqlLexicon lexicon);

}  // namespace tarnwick::data

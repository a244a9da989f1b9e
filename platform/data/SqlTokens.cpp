/*
 * Turns statement text into tokens, using a character class table built at compile time. Next
 * hands its closed flag to Scan, which chooses a kind from the character at pos_ and the one after
 * it, gets the token's end from an EndOf function or works it out in place, and moves pos_ there
 * through Take. The EndOf functions are const and report through closed alone, so pos_ is the only
 * state that advances. Scan relies on Next having checked that pos_ is inside the text, and it
 * consumes at least one character, which is what ends the loop in TokenizeSql.
 */
#include "platform/data/SqlTokens.h"

#include <array>

namespace tarnwick::data {
namespace {

using Kind = SqlTokenKind;

// Character classes. ASCII only: bytes of UTF-8 sequences (>= 0x80) belong to words, as SQLite takes them.
enum : uint8_t { kSpace = 1, kWordStart = 2, kWordPart = 4, kDigit = 8, kTsqlWordPart = 16 };

constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (unsigned char c : {' ', '\t', '\n', '\r', '\f', '\v'}) classes[c] = kSpace;
  // An int counter: an unsigned char would wrap at 255 and the loop would not end.
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
    if (letter) classes[c] = kWordStart | kWordPart | kTsqlWordPart;
    if (c >= '0' && c <= '9') classes[c] = kDigit | kWordPart | kTsqlWordPart;
  }
  // No kWordStart here: a$1 is one word, but $1 is a Punct and then a Number.
  classes['$'] = kWordPart | kTsqlWordPart;
  classes['@'] = kTsqlWordPart;
  classes['#'] = kTsqlWordPart;
  return classes;
}();

bool Is(unsigned char c, uint8_t cls) {
  return (kClasses[c] & cls) != 0;
}

uint8_t WordPart(SqlLexicon lexicon) {
  return lexicon == SqlLexicon::kTsql ? kTsqlWordPart : kWordPart;
}

// Whether the two characters make one operator token.
bool IsPair(unsigned char a, unsigned char b) {
  switch (a) {
    case '<':
      return b == '=' || b == '>' || b == '<';
    case '>':
      return b == '=' || b == '>';
    case '!':
      return b == '=' || b == '<' || b == '>';
    case '=':
      return b == '=';
    case '-':
      return b == '>';
    case '|':
      return b == '|';
    default:
      return false;
  }
}

}  // namespace

bool IsSqlWordChar(unsigned char c, SqlLexicon lexicon) {
  return Is(c, WordPart(lexicon));
}

SqlScanner::SqlScanner(std::string_view text, SqlLexicon lexicon)
    : text_(text), lexicon_(lexicon), wordPart_(WordPart(lexicon)) {}

// Reads the token at pos_, moves pos_ past it and returns its kind.
SqlTokenKind SqlScanner::Scan(bool& closed) {
  const size_t i = pos_;
  const unsigned char c = At(i);
  const unsigned char next = At(i + 1);
  // Words and blanks first: most tokens are one or the other.
  if (Is(c, kWordStart) && next != '\'') return Take(EndOfWord(i + 1), Kind::Word);
  if (Is(c, kSpace)) {
    // At answers '\0' past the end, which has no class, so this loop needs no bounds check.
    size_t end = i + 1;
    while (Is(At(end), kSpace)) ++end;
    return Take(end, Kind::Space);
  }
  const bool tsql = lexicon_ == SqlLexicon::kTsql;
  const bool sqlite = lexicon_ == SqlLexicon::kSqlite;
  switch (c) {
    case '\'':
      return Take(EndOfQuoted(i, '\'', true, closed), Kind::String);
    case '"':
      return Take(EndOfQuoted(i, '"', true, closed), Kind::Quoted);
    case '-':
    case '/':
      if (next == (c == '-' ? '-' : '*')) return Take(EndOfComment(i, closed), Kind::Comment);
      break;
    case 'N':
    case 'n':
      // The search starts at the quote, but the token still begins at the N, since Next saved the
      // start.
      if (tsql && next == '\'') return Take(EndOfQuoted(i + 1, '\'', true, closed), Kind::NString);
      break;
    case 'x':
    case 'X':
      if (sqlite && next == '\'') return Take(EndOfQuoted(i + 1, '\'', false, closed), Kind::Blob);
      break;
    case '.':
      if (Is(next, kDigit)) return Take(EndOfNumber(i), Kind::Number);
      break;
    case '[':
      // Doubling follows the lexicon: [a]]b] is one token in T-SQL, while SQLite ends the name at
      // the first ].
      if (lexicon_ != SqlLexicon::kPostgres) return Take(EndOfQuoted(i, ']', tsql, closed), Kind::Bracketed);
      break;
    case '`':
      if (sqlite) return Take(EndOfQuoted(i, '`', true, closed), Kind::Quoted);
      break;
    case '#':
      // # and @ continue T-SQL words, so ##t is one token, and a # alone is a TempName of one
      // character.
      if (tsql) return Take(EndOfWord(i + 1), Kind::TempName);
      break;
    case '@':
      if (tsql) return Take(EndOfWord(i + 1), Kind::Variable);
      break;
    case '?':
      return Take(i + 1, Kind::Placeholder);
    default:
      break;
  }
  // Reached by a word start before a quote that opened no prefixed literal: a'b' gives the word a,
  // then a string.
  if (Is(c, kWordStart)) return Take(EndOfWord(i + 1), Kind::Word);
  if (Is(c, kDigit)) return Take(EndOfNumber(i), Kind::Number);
  return Take(i + (IsPair(c, next) ? 2 : 1), Kind::Punct);
}

// The end of a literal or name opened at `open` and closed by `close`; with `doubled`, a doubled closing
// character stands for itself. The end of the text when it is not closed.
size_t SqlScanner::EndOfQuoted(size_t open, char close, bool doubled, bool& closed) const {
  size_t i = open + 1;
  for (;;) {
    i = text_.find(close, i);
    if (i == std::string_view::npos) break;
    if (!doubled || i + 1 >= text_.size() || text_[i + 1] != close) return i + 1;
    // Skips both quotes of a pair. In 'it''s' the find stops at 3, resumes at 5, stops at 6 and
    // returns 7.
    i += 2;
  }
  closed = false;
  return text_.size();
}

size_t SqlScanner::EndOfWord(size_t i) const {
  while (i < text_.size() && Is(static_cast<unsigned char>(text_[i]), wordPart_)) ++i;
  return i;
}

size_t SqlScanner::EndOfNumber(size_t i) const {
  // Takes every word character, not just hex digits: 0x1G stays one token.
  if (At(i) == '0' && (At(i + 1) == 'x' || At(i + 1) == 'X')) return EndOfWord(i + 2);
  while (Is(At(i), kDigit)) ++i;
  if (At(i) == '.') {
    ++i;
    while (Is(At(i), kDigit)) ++i;
  }
  const unsigned char e = At(i);
  const unsigned char sign = At(i + 1);
  if ((e == 'e' || e == 'E') &&
      (Is(sign, kDigit) || ((sign == '+' || sign == '-') && Is(At(i + 2), kDigit)))) {
    // Passes the e and the sign or first digit; 1e+x stops before the e instead, leaving it to
    // start a word.
    i += 2;
    while (Is(At(i), kDigit)) ++i;
  }
  return i;
}

size_t SqlScanner::EndOfComment(size_t i, bool& closed) const {
  const bool line = text_[i] == '-';
  const size_t end = line ? text_.find('\n', i + 2) : text_.find("*/", i + 2);
  if (end != std::string_view::npos) return line ? end : end + 2;
  // The end of the text closes a line comment but not a block comment.
  closed = line;
  return text_.size();
}

// The tokens are views, so the buffer behind text must outlive the vector.
std::vector<SqlToken> TokenizeSql(std::string_view text, SqlLexicon lexicon) {
  std::vector<SqlToken> tokens;
  SqlScanner scanner(text, lexicon);
  for (SqlToken token; scanner.Next(token);) tokens.push_back(token);
  return tokens;
}

}  // namespace tarnwick::data

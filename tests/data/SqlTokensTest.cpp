/*
 * Checks how SQL text is cut into tokens under three lexicons, since the same characters can be
 * read differently in each. Shown turns a token list into one line of kind letters and token
 * texts, which the table of cases compares with the expected line. On the way it also checks that
 * the tokens, blanks included, add up to the input. The last test steps the scanner by hand to
 * check where each token starts.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/data/SqlTokens.h"

namespace tarnwick::data {
namespace {

const char* Code(SqlTokenKind kind) {
  switch (kind) {
    case SqlTokenKind::Space:
      return "_";
    case SqlTokenKind::Comment:
      return "C";
    case SqlTokenKind::Word:
      return "W";
    case SqlTokenKind::Number:
      return "9";
    case SqlTokenKind::String:
      return "S";
    case SqlTokenKind::NString:
      return "N";
    case SqlTokenKind::Blob:
      return "X";
    case SqlTokenKind::Bracketed:
      return "B";
    case SqlTokenKind::Quoted:
      return "Q";
    case SqlTokenKind::TempName:
      return "T";
    case SqlTokenKind::Variable:
      return "V";
    case SqlTokenKind::Placeholder:
      return "?";
    case SqlTokenKind::Punct:
      return "P";
  }
  // Reached only by a value that matches no case; with no default label, a compiler can warn of a
  // kind left without a letter.
  return "";
}

// The tokens of text as "<kind>(<text>)" each, blanks left out, "!" after a token left open.
std::string Shown(std::string_view text, SqlLexicon lexicon) {
  std::string shown;
  std::string joined;
  for (const SqlToken& t : TokenizeSql(text, lexicon)) {
    // Must come before the skip of blanks, or the rebuilt text would lack them and the check below
    // would fail.
    joined.append(t.text);
    if (t.kind == SqlTokenKind::Space) continue;
    if (!shown.empty()) shown += ' ';
    shown += std::string(Code(t.kind)) + "(" + std::string(t.text) + ")" + (t.closed ? "" : "!");
  }
  EXPECT_EQ(joined, text) << "the tokens rebuild the text";
  return shown;
}

TEST(SqlTokens, EachLexiconReadsItsOwnTokens) {
  constexpr SqlLexicon kTsql = SqlLexicon::kTsql;
  constexpr SqlLexicon kSqlite = SqlLexicon::kSqlite;
  constexpr SqlLexicon kServer = SqlLexicon::kPostgres;
  struct Case {
    SqlLexicon lexicon;
    const char* text;
    const char* tokens;
  };
  // The same text can differ by lexicon: in [a]]b] the doubled bracket is part of the name for
  // kTsql, while kSqlite ends the name at the first closing bracket and reads ] b ] as separate
  // tokens.
  const Case cases[] = {
      {kSqlite, "select 'it''s ?' from t", "W(select) S('it''s ?') W(from) W(t)"},
      {kSqlite, "a -- x ?\nb /* y; */ c", "W(a) C(-- x ?) W(b) C(/* y; */) W(c)"},
      {kSqlite, "a = ? and b = ?1", "W(a) P(=) ?(?) W(and) W(b) P(=) ?(?) 9(1)"},
      {kSqlite, "1e5 .5 1. 1.5E-3 0x1F", "9(1e5) 9(.5) 9(1.) 9(1.5E-3) 9(0x1F)"},
      // An exponent without digits is a word of its own.
      {kSqlite, "1e 1e+x", "9(1) W(e) 9(1) W(e) P(+) W(x)"},
      {kSqlite, "t.5 a.b", "W(t) 9(.5) W(a) P(.) W(b)"},
      {kSqlite, "<=<>!=||->!x", "P(<=) P(<>) P(!=) P(||) P(->) P(!) W(x)"},
      {kSqlite, "c$9 a@b #t", "W(c$9) W(a) P(@) W(b) P(#) W(t)"},
      {kSqlite, "x'AB' N'x' [a]]b] `k``l` \"q\"\"r\"",
       "X(x'AB') W(N) S('x') B([a]) P(]) W(b) P(]) Q(`k``l`) Q(\"q\"\"r\")"},
      {kTsql, "N'x' n'y' [a]]b] #t.c @v a@b#c$d ##g",
       "N(N'x') N(n'y') B([a]]b]) T(#t) P(.) W(c) V(@v) W(a@b#c$d) T(##g)"},
      {kTsql, "x'AB' `k`", "W(x) S('AB') P(`) W(k) P(`)"},
      {kServer, "a[1] `k` x'AB' ::int", "W(a) P([) 9(1) P(]) P(`) W(k) P(`) W(x) S('AB') P(:) P(:) W(int)"},
      // Left open, to the end of the text.
      {kSqlite, "a = 'x", "W(a) P(=) S('x)!"},
      {kSqlite, "a /* b", "W(a) C(/* b)!"},
      {kSqlite, "a -- b", "W(a) C(-- b)"},
      {kSqlite, "\"a", "Q(\"a)!"},
      {kTsql, "[a]]", "B([a]])!"},
      {kSqlite, "x'A", "X(x'A)!"},
      {kSqlite, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Shown(c.text, c.lexicon), c.tokens);
  }
}

TEST(SqlTokens, TheScannerGivesEachTokensOffset) {
  const std::string_view text = "select  'a' ,?";
  SqlScanner scanner(text, SqlLexicon::kSqlite);
  std::string offsets;
  // Blanks are tokens here too, and a run of them is one: select starts at 0, the two blanks at 6,
  // 'a' at 8, the next blank at 11, the comma at 12 and the placeholder at 13.
  for (SqlToken t; scanner.Next(t);) offsets += std::to_string(scanner.Offset(t)) + " ";
  EXPECT_EQ(offsets, "0 6 8 11 12 13 ");
}

}  // namespace
}  // namespace tarnwick::data

// Fuzzes the T-SQL rewrite. Any text either rewrites, the same way every time, or raises
// Error(errc::kUnsupportedSql); nothing else escapes and nothing crashes. With the first byte odd, the
// rest is a code placed into a statement as the attach modes place it (an N-literal with its quotes
// doubled), run on SQLite: it must select the row that holds exactly that code and no other. Each
// rewritten text also goes through the scanner that binds its literals: it answers the same every time,
// takes out at least one value when it answers, and leaves a text with a `?` for each value that it would
// not scan again (it holds parameters now). The tokens of any text, in each lexicon, rebuild it exactly;
// the native scanners answer or raise kArgumentsWrong, and read the rewrite's output without failing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "attach/SqlText.h"
#include "fuzz/FuzzCheck.h"
#include "platform/automation/Error.h"
#include "platform/data/LiteralParameters.h"
#include "platform/data/PostgresText.h"
#include "platform/data/SqlTokens.h"
#include "platform/data/SqliteConnection.h"
#include "platform/data/SqliteText.h"
#include "platform/data/TsqlRewrite.h"

namespace {

using namespace tarnwick;
using automation::Variant;
using fuzz::Check;

data::SqliteConnection& Database() {
  static const std::shared_ptr<data::SqliteConnection> db = [] {
    auto c = data::SqliteConnection::Open(":memory:");
    c->ExecuteNative("create table recordoutlist (AutoID integer primary key, cinvcode text)", {});
    return c;
  }();
  return *db;
}

size_t QuestionMarks(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '?';
  return n;
}

void LiteralsBoundAlike(const std::string& sql) {
  const std::optional<data::ParameterizedStatement> once = data::ParameterizeLiterals(sql);
  const std::optional<data::ParameterizedStatement> again = data::ParameterizeLiterals(sql);
  Check(once.has_value() == again.has_value() &&
            (!once || (once->text == again->text && once->values == again->values)),
        "the literals taken out depend on the text alone");
  if (!once) return;
  Check(!once->values.empty(), "a text is parameterized only when a literal is taken out");
  Check(QuestionMarks(once->text) >= once->values.size(), "each value taken out leaves a parameter");
  Check(!data::ParameterizeLiterals(once->text).has_value(), "a parameterized text is not scanned again");
}

void TokensRebuildTheText(const std::string& text) {
  for (data::SqlLexicon lexicon :
       {data::SqlLexicon::kTsql, data::SqlLexicon::kSqlite, data::SqlLexicon::kPostgres}) {
    std::string joined;
    for (const data::SqlToken& t : data::TokenizeSql(text, lexicon)) {
      Check(!t.text.empty(), "no token is empty");
      joined.append(t.text);
    }
    Check(joined == text, "the tokens rebuild the text");
  }
}

void NativeScannersAnswer(const std::string& sql) {
  try {
    size_t placeholders = 0;
    data::NumberPlaceholders(sql, placeholders);
  } catch (const automation::Error& e) {
    Check(e.number() == automation::errc::kArgumentsWrong, "a second statement raises kArgumentsWrong");
  }
  data::SpelledWords(sql);
  if (auto fill = data::ParseOrderedFill(sql)) data::UnrepeatedTerms(fill->ordering, {fill->name});
  data::ParseTableRead(sql, "session.\"#t\"");
}

void RewriteAnything(const std::string& text) {
  TokensRebuildTheText(text);
  NativeScannersAnswer(text);
  try {
    const std::string once = data::RewriteTsql(text);
    Check(data::RewriteTsql(text) == once, "the rewrite depends on its text alone");
    LiteralsBoundAlike(once);
    NativeScannersAnswer(once);
  } catch (const automation::Error& e) {
    Check(e.number() == automation::errc::kUnsupportedSql, "a refused statement raises kUnsupportedSql");
  }
}

void CodeStaysOneLiteral(const std::string& code) {
  data::SqliteConnection& db = Database();
  db.ExecuteNative("delete from recordoutlist", {});
  db.ExecuteNative("insert into recordoutlist (AutoID, cinvcode) values (1, ?), (2, ?), (3, ?), (4, 'A')",
                   {Variant(code), Variant(code + "x"), Variant("x" + code)});
  std::vector<int64_t> ids;
  try {
    auto reader = db.Query("select AutoID from recordoutlist where recordoutlist.cinvcode=" +
                           attach::SqlUnicodeLiteral(code) + " order by AutoID");
    while (reader->Next()) ids.push_back(reader->GetInt64(0));
  } catch (const automation::Error&) {
    // SQLite reads a statement only up to a NUL character: such a code cannot be written as a literal.
    Check(code.find('\0') != std::string::npos, "a code without NUL is always a valid literal");
    return;
  }
  Check(ids == std::vector<int64_t>{1} || (code == "A" && ids == std::vector<int64_t>{1, 4}),
        "a code literal selects exactly the rows holding that code");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    RewriteAnything(text);
  } else {
    CodeStaysOneLiteral(text);
  }
  return 0;
}

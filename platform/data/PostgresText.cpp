/*
 * Prepares statement text for PostgreSQL and recovers the spelling of its names. One pass of the
 * scanner turns `?` placeholders into numbered parameters, drops comments and separators and
 * refuses a second statement. Another maps lower-case words back to the mixed-case form they were
 * written in.
 */
#include "platform/data/PostgresText.h"

#include "platform/automation/Error.h"
#include "platform/automation/Object.h"
#include "platform/data/SqlTokens.h"

namespace tarnwick::data {
namespace {

namespace errc = automation::errc;
using Kind = SqlTokenKind;

constexpr const char* kSource = "PostgresConnection";

// Whether a token may follow the statement's ';': blanks (no form feed) and further separators.
bool EndsStatement(const SqlToken& t) {
  if (t.kind == Kind::Punct) return t.text == ";";
  return t.kind == Kind::Space && t.text.find_first_of("\f\v") == std::string_view::npos;
}

}  // namespace

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = automation::AsciiLower(c);
  return out;
}

bool HasUpper(std::string_view s) {
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

std::unordered_map<std::string, std::string> SpelledWords(std::string_view sql) {
  std::unordered_map<std::string, std::string> words;
  SqlScanner scanner(sql, SqlLexicon::kPostgres);
  for (SqlToken t; scanner.Next(t);) {
    // The first spelling wins, as emplace leaves an existing key alone: `AutoID ... AUTOID` gives
    // autoid -> AutoID. Words without capitals are left out.
    if (t.kind == Kind::Word && HasUpper(t.text)) words.emplace(Lower(t.text), std::string(t.text));
  }
  return words;
}

std::string NumberPlaceholders(std::string_view sql, size_t& placeholders) {
  std::string out;
  // Each `?` grows by one byte up to $9 and by two from $10, so 16 spare bytes cover twelve
  // placeholders (9 + 6 = 15).
  out.reserve(sql.size() + 16);
  placeholders = 0;
  bool ended = false;  // a ';' was met: only blanks may follow
  size_t copied = 0;   // sql[copied, ...) is still to be copied to out
  SqlScanner scanner(sql, SqlLexicon::kPostgres);
  for (SqlToken t; scanner.Next(t);) {
    if (ended && !EndsStatement(t)) {
      automation::Raise(errc::kArgumentsWrong, kSource, "more than one statement in one call");
    }
    const bool placeholder = t.kind == Kind::Placeholder;
    const bool separator = t.kind == Kind::Punct && t.text == ";";
    // Other tokens wait to be copied verbatim with the next span; `a = ? and b = ?;` becomes `a =
    // $1 and b = $2`.
    if (!placeholder && !separator && t.kind != Kind::Comment) continue;
    const size_t at = scanner.Offset(t);
    out.append(sql.substr(copied, at - copied));
    copied = at + t.text.size();
    if (placeholder) out += "$" + std::to_string(++placeholders);
    if (separator) ended = true;
    if (t.kind == Kind::Comment && t.text[0] == '/')
      out.push_back(' ');  // a line comment leaves its line end
  }
  out.append(sql.substr(copied));
  return out;
}

}  // namespace tarnwick::data

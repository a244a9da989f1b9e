#include "host/SqlHints.h"

#include <cctype>

namespace tarnwick::host {
namespace {

struct Name {
  const char* other;
  const char* tsql;
};

constexpr Name kNames[] = {
    {"ifnull", "isnull(a, b)"},
    {"nvl", "isnull(a, b)"},
    {"length", "len(s)"},
    {"char_length", "len(s)"},
    {"lcase", "lower(s)"},
    {"ucase", "upper(s)"},
    {"trim", "ltrim(rtrim(s))"},
    {"total", "sum(x)"},
    {"substr", "a comparison with LIKE"},
    {"instr", "a comparison with LIKE"},
    {"date", "an ISO date text, as in ddate >= N'2026-01-01'"},
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string SqlHint(std::string_view message) {
  const std::string text = Lower(message);
  for (const Name& n : kNames) {
    const std::string word = std::string("function ") + n.other;
    const size_t at = text.find(word);
    if (at == std::string::npos) continue;
    const size_t end = at + word.size();
    if (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
      continue;
    return std::string(" (in T-SQL: ") + n.tsql + ")";
  }
  return "";
}

}  // namespace tarnwick::host

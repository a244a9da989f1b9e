#include "platform/data/PostgresText.h"

#include "platform/automation/Error.h"

namespace tarnwick::data {
namespace {

namespace errc = automation::errc;

constexpr const char* kSource = "PostgresConnection";

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool HasUpper(std::string_view s) {
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

std::unordered_map<std::string, std::string> SpelledWords(std::string_view sql) {
  std::unordered_map<std::string, std::string> words;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const size_t close = sql.find(c, i + 1);
      i = close == std::string_view::npos ? sql.size() : close + 1;
    } else if (IsNameChar(c)) {
      const size_t start = i;
      while (i < sql.size() && IsNameChar(sql[i])) ++i;
      const std::string_view word = sql.substr(start, i - start);
      if (HasUpper(word)) words.emplace(Lower(word), std::string(word));
    } else {
      ++i;
    }
  }
  return words;
}

std::string NumberPlaceholders(std::string_view sql, size_t& placeholders) {
  std::string out;
  out.reserve(sql.size() + 16);
  placeholders = 0;
  size_t i = 0;
  bool ended = false;  // a ';' was met: only blanks may follow
  while (i < sql.size()) {
    const char c = sql[i];
    if (ended && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';') {
      automation::Raise(errc::kArgumentsWrong, kSource, "more than one statement in one call");
    }
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      while (j < sql.size()) {
        if (sql[j] == c) {
          if (j + 1 < sql.size() && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      const size_t end = j < sql.size() ? j + 1 : sql.size();
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const size_t eol = sql.find('\n', i);
      i = eol == std::string_view::npos ? sql.size() : eol;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t close = sql.find("*/", i + 2);
      i = close == std::string_view::npos ? sql.size() : close + 2;
      out.push_back(' ');
    } else if (c == '?') {
      out += "$" + std::to_string(++placeholders);
      ++i;
    } else if (c == ';') {
      ended = true;
      ++i;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace tarnwick::data

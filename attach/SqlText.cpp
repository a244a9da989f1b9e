#include "attach/SqlText.h"

namespace tarnwick::attach {

std::string DoubleQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

std::string SqlUnicodeLiteral(std::string_view text) {
  return "N'" + DoubleQuotes(text) + "'";
}

std::string XPathLiteral(std::string_view text) {
  if (text.find('\'') == std::string_view::npos) return "'" + std::string(text) + "'";
  if (text.find('"') == std::string_view::npos) return "\"" + std::string(text) + "\"";
  // Both quote kinds: split at each apostrophe and join the pieces with "'" literals.
  std::string out = "concat(";
  size_t start = 0;
  bool first = true;
  while (true) {
    const size_t quote = text.find('\'', start);
    const std::string_view piece =
        text.substr(start, quote == std::string_view::npos ? text.npos : quote - start);
    if (!first) out += ",";
    out += "'" + std::string(piece) + "'";
    first = false;
    if (quote == std::string_view::npos) break;
    out += ",\"'\"";
    start = quote + 1;
  }
  return out + ")";
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace tarnwick::attach

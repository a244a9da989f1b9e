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
  std::string out;
  AppendXPathLiteral(out, text);
  return out;
}

void AppendXPathLiteral(std::string& out, std::string_view text) {
  const auto Quoted = [&out](char quote, std::string_view piece) {
    out += quote;
    out += piece;
    out += quote;
  };
  if (text.find('\'') == std::string_view::npos) return Quoted('\'', text);
  if (text.find('"') == std::string_view::npos) return Quoted('"', text);
  // Both quote kinds: split at each apostrophe and join the pieces with "'" literals.
  out += "concat(";
  size_t start = 0;
  bool first = true;
  while (true) {
    const size_t quote = text.find('\'', start);
    const std::string_view piece =
        text.substr(start, quote == std::string_view::npos ? text.npos : quote - start);
    if (!first) out += ",";
    Quoted('\'', piece);
    first = false;
    if (quote == std::string_view::npos) break;
    out += ",\"'\"";
    start = quote + 1;
  }
  out += ")";
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace tarnwick::attach

// Placing codes taken from rows into SQL, filter and XPath text so that a code stays one literal
// whatever it holds.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::attach {

// text with every single quote doubled (for SQL literals and recordset filter criteria).
std::string DoubleQuotes(std::string_view text);
// A Unicode SQL literal: N'...' with quotes doubled.
std::string SqlUnicodeLiteral(std::string_view text);
// An XPath 1.0 string literal for text: '...' when it has no apostrophe, "..." when it has no double
// quote, otherwise a concat() of pieces. XPath literals have no escape, so this is the only safe form.
std::string XPathLiteral(std::string_view text);
// text without leading and trailing blanks.
std::string_view TrimBlanks(std::string_view text);

}  // namespace tarnwick::attach

// PostgresText: reading native statements (the server's own dialect) before they are sent: their `?`
// placeholders numbered as the server takes them, and the spelling of their words for the column names
// of a result.
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarnwick::data {

// The words of a statement outside its literals, quoted names and comments that hold an upper-case
// letter, by their lower case.
std::unordered_map<std::string, std::string> SpelledWords(std::string_view sql);

// The native statement with its `?` placeholders (outside literals, quoted names and comments) written
// as $1, $2, ...; counts them into `placeholders` and raises kArgumentsWrong for a second statement.
std::string NumberPlaceholders(std::string_view sql, size_t& placeholders);

// The text with its ASCII capitals in lower case, as the server folds an unquoted name; and whether it
// has any.
std::string Lower(std::string_view s);
bool HasUpper(std::string_view s);

}  // namespace tarnwick::data

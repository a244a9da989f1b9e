// StandaloneCondition: whether a condition that a host places into a statement of its own, inside
// parentheses, stays inside them. Nothing in such a condition may reach past the parentheses: a ) that
// closes one the condition did not open would let an OR after it widen the host's own conditions, and
// a statement separator, a comment or an unclosed literal would end or swallow the host's text.
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::data {

// "" when the condition stands alone (a blank condition does), otherwise the reason it does not: the
// first parenthesis that closes one it did not open, or that it leaves open, by its character position
// (from 1), or the tokenizer's refusal (a statement separator ;, a comment -- or /* */, an unterminated
// literal or quoted name, a character outside the subset; TsqlTokens.h).
std::string StandaloneCondition(std::string_view condition);

}  // namespace tarnwick::data

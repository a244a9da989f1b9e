// Operators: the people who log in to the workbench, kept in the suite's table `operators` on either
// engine. A password is kept only as its Argon2id hash (libsodium's crypto_pwhash_str: the hash text
// holds its own salt and cost); it is never stored, logged or returned in the clear.
// Thread-safety: the functions may be called from any thread, each with a connection of its own.
// Errors: a bad name or password, a name taken (Add) or missing (Remove, ChangePassword) raises
// UsageError naming the operator; the database's errors pass on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Connection.h"

namespace tarnwick::host {

struct OperatorEntry {
  std::string name;
  std::string createdAt;  // UTC, YYYY-MM-DD HH:MM:SS
};

// Names are 1 to 64 bytes of UTF-8 without control characters and without a space at either end.
// Passwords are 8 to 1024 bytes.
inline constexpr size_t kLongestOperatorName = 64;
inline constexpr size_t kShortestPassword = 8;
inline constexpr size_t kLongestPassword = 1024;

// Why the name or the password cannot be used; "" when it can.
std::string OperatorNameFault(std::string_view name);
std::string PasswordFault(std::string_view password);

// Creates the table when the database has none yet (a database made before it existed).
void EnsureOperatorsTable(data::Connection& conn);

void AddOperator(data::Connection& conn, std::string_view name, std::string_view password);
void ChangePassword(data::Connection& conn, std::string_view name, std::string_view password);
void RemoveOperator(data::Connection& conn, std::string_view name);
// By name; empty when the database has no table of operators.
std::vector<OperatorEntry> ListOperators(data::Connection& conn);
size_t CountOperators(data::Connection& conn);

// The stored hash of the operator, "" when there is none of that name (or no table).
std::string PasswordHashOf(data::Connection& conn, std::string_view name);

// The Argon2id hash text of a password, and whether a password matches a hash text. VerifyPassword
// takes as long for a hash that is not one (an unknown operator) when given DummyPasswordHash().
std::string HashPassword(std::string_view password);
bool VerifyPassword(std::string_view hash, std::string_view password);
// The hash of a random password made once per process with the same cost as HashPassword, for
// checking a password against when the operator is unknown, so that both answers take as long.
const std::string& DummyPasswordHash();

}  // namespace tarnwick::host

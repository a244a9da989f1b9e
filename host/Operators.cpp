/*
 * Manages the operators table and the password hashes in it. Adding or changing a password checks
 * and hashes it first and only then writes; a login check would read the hash with PasswordHashOf
 * and pass it to VerifyPassword. Functions that read, change or delete look for the table first
 * and treat a missing one as holding no operators, while AddOperator creates it. The functions
 * share no state except libsodium's one-time set-up and the dummy hash, both made on first use.
 */
#include "host/Operators.h"

#include <sodium.h>

#include <mutex>
#include <stdexcept>

#include "host/DatabaseSchema.h"
#include "host/UsageError.h"
#include "host/ValidUtf8.h"
#include "host/journal/SettlementJournal.h"
#include "platform/data/UnitOfWork.h"

namespace tarnwick::host {
namespace {

using automation::Variant;

void InitSodium() {
  // When the lambda throws, the flag stays unset and the next caller tries again. sodium_init
  // returns 1 if the library was already initialised, so only a negative result is a failure.
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  });
}

bool HasTable(data::Connection& conn) {
  // Each engine has its own catalog. On PostgreSQL the search is limited to the current schema, so
  // a table of the same name in another schema does not count.
  auto r = conn.Dialect() == data::SqlDialect::kPostgres
               ? conn.QueryNative(
                     "SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                     "current_schema() AND table_name = 'operators'",
                     {})
               : conn.QueryNative(
                     "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'operators'", {});
  return r->Next() && r->GetInt64(0) > 0;
}

void CheckName(std::string_view name) {
  if (const std::string fault = OperatorNameFault(name); !fault.empty()) throw UsageError(fault);
}

void CheckPassword(std::string_view password) {
  if (const std::string fault = PasswordFault(password); !fault.empty()) throw UsageError(fault);
}

// Runs fn in a write transaction, rolled back when it raises.
template <typename F>
void InWriteTransaction(data::Connection& conn, F fn) {
  data::UnitOfWork unit(conn, data::TransactionMode::kWrite);
  fn();
  unit.Commit();
}

bool Exists(data::Connection& conn, std::string_view name) {
  auto r = conn.QueryNative("SELECT count(*) FROM operators WHERE name = ?", {Variant(std::string(name))});
  return r->Next() && r->GetInt64(0) > 0;
}

}  // namespace

std::string OperatorNameFault(std::string_view name) {
  if (name.empty()) return "an operator's name may not be empty";
  // The limit counts bytes, not characters: 21 Chinese characters of 3 bytes each take 63 and fit,
  // 22 take 66 and do not.
  if (name.size() > kLongestOperatorName)
    return "an operator's name has at most " + std::to_string(kLongestOperatorName) + " bytes";
  if (name.front() == ' ' || name.back() == ' ')
    return "an operator's name may not begin or end with a space";
  for (char c : name) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as below 0x20, so
    // without the cast every non-ASCII name would be refused.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return "an operator's name may not hold control characters";
  }
  if (!ValidUtf8(name)) return "an operator's name must be UTF-8";
  return "";
}

std::string PasswordFault(std::string_view password) {
  if (password.size() < kShortestPassword)
    return "a password has at least " + std::to_string(kShortestPassword) + " characters";
  if (password.size() > kLongestPassword)
    return "a password has at most " + std::to_string(kLongestPassword) + " bytes";
  return "";
}

void EnsureOperatorsTable(data::Connection& conn) {
  if (!HasTable(conn)) CreateDatabaseSchema(conn);
}

std::string HashPassword(std::string_view password) {
  InitSodium();
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("out of memory while hashing a password");
  // The library ends the hash text with a zero byte, so the conversion to a string stops at its
  // end and drops the unused rest of the buffer.
  return hash;
}

bool VerifyPassword(std::string_view hash, std::string_view password) {
  InitSodium();
  // The library reads the hash as a C string.
  const std::string text(hash);
  return crypto_pwhash_str_verify(text.c_str(), password.data(), password.size()) == 0;
}

// The static is initialised once even when several threads arrive together, and the reference
// stays valid until the process ends. The random bytes may include zeros, so they are passed with
// their length. InitSodium has to come before randombytes_buf, ahead of the call inside
// HashPassword.
const std::string& DummyPasswordHash() {
  static const std::string hash = [] {
    InitSodium();
    char random[32];
    randombytes_buf(random, sizeof random);
    return HashPassword(std::string_view(random, sizeof random));
  }();
  return hash;
}

void AddOperator(data::Connection& conn, std::string_view name, std::string_view password) {
  CheckName(name);
  CheckPassword(password);
  EnsureOperatorsTable(conn);
  // Hashing is slow and memory-hungry by design, so it is done before the write transaction opens.
  const std::string hash = HashPassword(password);
  InWriteTransaction(conn, [&] {
    // Raising here leaves the transaction uncommitted, and the existing operator keeps the old
    // hash.
    if (Exists(conn, name)) throw UsageError("operator '" + std::string(name) + "' exists already");
    conn.ExecuteNative("INSERT INTO operators (name, password_hash, created_at) VALUES (?, ?, ?)",
                       {Variant(std::string(name)), Variant(hash), Variant(UtcNow())});
  });
}

void ChangePassword(data::Connection& conn, std::string_view name, std::string_view password) {
  CheckPassword(password);
  const std::string hash = HashPassword(password);
  // The || keeps the UPDATE from running against a missing table. An update count of 0 means that
  // no row has the name, so no separate lookup is needed; RemoveOperator works the same way.
  if (!HasTable(conn) || conn.ExecuteNative("UPDATE operators SET password_hash = ? WHERE name = ?",
                                            {Variant(hash), Variant(std::string(name))}) == 0)
    throw UsageError("no operator '" + std::string(name) + "'");
}

void RemoveOperator(data::Connection& conn, std::string_view name) {
  if (!HasTable(conn) ||
      conn.ExecuteNative("DELETE FROM operators WHERE name = ?", {Variant(std::string(name))}) == 0)
    throw UsageError("no operator '" + std::string(name) + "'");
}

std::vector<OperatorEntry> ListOperators(data::Connection& conn) {
  std::vector<OperatorEntry> list;
  if (!HasTable(conn)) return list;
  auto r = conn.QueryNative("SELECT name, created_at FROM operators ORDER BY name", {});
  while (r->Next()) list.push_back({std::string(r->GetText(0)), std::string(r->GetText(1))});
  return list;
}

size_t CountOperators(data::Connection& conn) {
  if (!HasTable(conn)) return 0;
  auto r = conn.QueryNative("SELECT count(*) FROM operators", {});
  return r->Next() ? static_cast<size_t>(r->GetInt64(0)) : 0;
}

std::string PasswordHashOf(data::Connection& conn, std::string_view name) {
  if (!HasTable(conn)) return "";
  auto r =
      conn.QueryNative("SELECT password_hash FROM operators WHERE name = ?", {Variant(std::string(name))});
  // An unknown name and a null hash both come back as "".
  return r->Next() && !r->IsNull(0) ? std::string(r->GetText(0)) : std::string();
}

}  // namespace tarnwick::host

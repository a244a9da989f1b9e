// The operators' table on both engines: added, listed, their password changed and checked, removed;
// what is stored is an Argon2id hash, never the password.
#include <gtest/gtest.h>

#include "common/TestDatabase.h"
#include "host/Database.h"
#include "host/DatabaseSchema.h"
#include "host/Operators.h"
#include "host/UsageError.h"

namespace tarnwick::host {
namespace {

using test_support::Backend;

// Each TEST_P of this suite runs twice, once with kSqlite and once with kPostgres; GetParam()
// tells the test which one to make its database on.
class OperatorsTest : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Engines, OperatorsTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         test_support::BackendParamName());

// Every text the table holds, joined.
std::string TableText(data::Connection& conn) {
  // Every field is followed by a bar, so a row reads name|hash|time| and a search for "password|"
  // finds a field that ends in that word.
  std::string text;
  auto r = conn.QueryNative("SELECT name, password_hash, created_at FROM operators", {});
  while (r->Next())
    for (int i = 0; i < 3; ++i) text += std::string(r->GetText(i)) + "|";
  return text;
}

TEST_P(OperatorsTest, AddListChangeVerifyRemove) {
  test_support::TestDatabase db(GetParam());
  data::ConnectionRef conn = OpenDatabase(db.Name(), false);
  host::CreateDatabaseSchema(*conn);
  EXPECT_EQ(CountOperators(*conn), 0u);
  AddOperator(*conn, "ann", "first password");
  AddOperator(*conn, "李明", "second password");
  // A name already in the table is refused with UsageError and adds no row, so the count below
  // stays at 2.
  EXPECT_THROW(AddOperator(*conn, "ann", "another one"), UsageError);
  ASSERT_EQ(CountOperators(*conn), 2u);
  const std::vector<OperatorEntry> list = ListOperators(*conn);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "ann");
  // Nineteen characters is the length of a date and time to the second, such as 2026-04-30
  // 08:15:00 (10 + 1 + 8).
  EXPECT_EQ(list[0].createdAt.size(), 19u);

  const std::string hash = PasswordHashOf(*conn, "ann");
  // rfind from position 0 can only match at the start, so this is a test of the prefix.
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
  EXPECT_TRUE(VerifyPassword(hash, "first password"));
  EXPECT_FALSE(VerifyPassword(hash, "first passwor"));
  EXPECT_FALSE(VerifyPassword(hash, "second password"));
  // Both passwords end in "password", so one stored as typed would show up as "first password|" or
  // "second password|".
  EXPECT_EQ(TableText(*conn).find("password|"), std::string::npos) << "a password stored in the clear";

  ChangePassword(*conn, "ann", "a third password");
  // hash still holds the value read before the change, so an update that left the row alone would
  // fail here.
  EXPECT_NE(PasswordHashOf(*conn, "ann"), hash);
  EXPECT_TRUE(VerifyPassword(PasswordHashOf(*conn, "ann"), "a third password"));
  EXPECT_FALSE(VerifyPassword(PasswordHashOf(*conn, "ann"), "first password"));
  EXPECT_THROW(ChangePassword(*conn, "bob", "whatever it is"), UsageError);

  RemoveOperator(*conn, "ann");
  // Asking for the hash of an operator who is gone gives an empty string, while removing them a
  // second time throws.
  EXPECT_EQ(PasswordHashOf(*conn, "ann"), "");
  EXPECT_THROW(RemoveOperator(*conn, "ann"), UsageError);
  EXPECT_EQ(CountOperators(*conn), 1u);
}

TEST_P(OperatorsTest, ADatabaseMadeBeforeTheTableHasNoneAndGetsItWithTheFirst) {
  test_support::TestDatabase db(GetParam());
  data::ConnectionRef conn = OpenDatabase(db.Name(), false);
  host::CreateDatabaseSchema(*conn);
  // Dropping the table leaves a database without it. The three reads must then answer as if it
  // were empty, and AddOperator must create it before it inserts.
  conn->ExecuteNative("DROP TABLE operators", {});
  EXPECT_EQ(CountOperators(*conn), 0u);
  EXPECT_TRUE(ListOperators(*conn).empty());
  EXPECT_EQ(PasswordHashOf(*conn, "ann"), "");
  AddOperator(*conn, "ann", "first password");
  EXPECT_EQ(CountOperators(*conn), 1u);
}

TEST(OperatorRulesTest, NamesAndPasswordsThatCannotBeUsed) {
  for (const char* good : {"ann", "Ann Lee", "李明", "a.b-c_d@e"})
    EXPECT_EQ(OperatorNameFault(good), "") << good;
  // Refused are the empty name, 65 characters, a space at either end, a tab, a line feed and bytes
  // that are not UTF-8.
  for (const std::string& bad :
       {std::string(), std::string(65, 'a'), std::string(" ann"), std::string("ann "), std::string("a\tb"),
        std::string("a\nb"), std::string("\xff\xfe")})
    EXPECT_NE(OperatorNameFault(bad), "") << bad;
  EXPECT_EQ(PasswordFault("12345678"), "");
  EXPECT_NE(PasswordFault("1234567"), "");
  // The length is checked at both ends: 8 characters pass, 7 do not, and neither does one more
  // than kLongestPassword.
  EXPECT_NE(PasswordFault(std::string(kLongestPassword + 1, 'x')), "");
  // An unknown operator is checked against a hash of the same cost, which no password matches.
  EXPECT_EQ(DummyPasswordHash().rfind("$argon2id$", 0), 0u);
  EXPECT_FALSE(VerifyPassword(DummyPasswordHash(), ""));
  // Text that is no hash at all gives false, not an exception.
  EXPECT_FALSE(VerifyPassword("not a hash", "12345678"));
}

}  // namespace
}  // namespace tarnwick::host

#include <gtest/gtest.h>

#include <string>

#include "platform/data/DatabaseName.h"

namespace tarnwick::data {
namespace {

TEST(DatabaseName, ServerUrisAndTheirPasswords) {
  struct Case {
    const char* name;
    bool server;
    const char* redacted;
  };
  const Case cases[] = {
      {"shop.db", false, "shop.db"},
      {"/var/lib/postgres.db", false, "/var/lib/postgres.db"},
      {"postgresql://u@h/db", true, "postgresql://u@h/db"},
      {"POSTGRES://u:pw@h:5432/db", true, "POSTGRES://u:***@h:5432/db"},
      {"postgresql://u:p%40ss@h/db?sslmode=require", true, "postgresql://u:***@h/db?sslmode=require"},
      {"postgresql:///db?host=/tmp&password=pw&user=u", true,
       "postgresql:///db?host=/tmp&password=***&user=u"},
      {"postgresql://h/db?PASSWORD=a&password=b", true, "postgresql://h/db?PASSWORD=***&password=***"},
      {"postgresql://u:@h/db", true, "postgresql://u:***@h/db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsServerUri(c.name), c.server);
    EXPECT_EQ(RedactedUri(c.name), c.redacted);
  }
  EXPECT_EQ(WithoutPassword("bad token \"p%40ss\" and p@ss", "postgresql://u:p%40ss@h/db"),
            "bad token \"***\" and ***");
  EXPECT_EQ(WithoutPassword("nothing to hide", "shop.db"), "nothing to hide");
}

}  // namespace
}  // namespace tarnwick::data

// The logins and the throttle alone, with short times: when a login ends, and when failures refuse.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "workbench/Gate.h"
#include "workbench/LoginStore.h"
#include "workbench/LoginThrottle.h"

namespace tarnwick::workbench {
namespace {

using std::chrono::milliseconds;

TEST(LoginStoreTest, ALoginEndsIdleOrOldOrOnLogoutAndTheOldestGoesBeyondTheMost) {
  LoginStore::Limits limits;
  limits.idle = milliseconds(400);
  limits.absolute = milliseconds(1000);
  limits.most = 3;
  LoginStore store(limits, {});
  const Login a = store.Start("ann", "");
  EXPECT_NE(a.id, a.csrf);
  EXPECT_EQ(a.id.size(), 48u);
  ASSERT_TRUE(store.Find(a.id));
  EXPECT_EQ(store.Find(a.id)->operatorName, "ann");
  EXPECT_FALSE(store.Find(a.id + "0"));
  EXPECT_FALSE(store.Find(""));

  // Used every 100 ms it outlives the idle time, but not the absolute one.
  const auto started = LoginStore::Clock::now();
  bool ended = false;
  while (LoginStore::Clock::now() - started < milliseconds(1300) && !ended) {
    std::this_thread::sleep_for(milliseconds(100));
    ended = !store.Find(a.id);
    if (ended) {
      EXPECT_GE(LoginStore::Clock::now() - started, milliseconds(1000)) << "ended before its time";
    }
  }
  EXPECT_TRUE(ended) << "a login used all along outlived the absolute time";
  const Login idle = store.Start("ann", "");
  std::this_thread::sleep_for(milliseconds(450));
  EXPECT_FALSE(store.Find(idle.id)) << "idle 450 ms";

  const Login b = store.Start("bob", "");
  EXPECT_TRUE(store.End(b.id));
  EXPECT_FALSE(store.Find(b.id));
  EXPECT_FALSE(store.End(b.id));

  const Login c1 = store.Start("c", ""), c2 = store.Start("c", ""), c3 = store.Start("c", "");
  std::this_thread::sleep_for(milliseconds(5));
  ASSERT_TRUE(store.Find(c1.id));  // c2 is now the one used longest ago
  const Login c4 = store.Start("c", "");
  EXPECT_FALSE(store.Find(c2.id));
  EXPECT_TRUE(store.Find(c1.id) && store.Find(c3.id) && store.Find(c4.id));
  EXPECT_EQ(store.Count(), 3u);
}

TEST(LoginStoreTest, ALoginWhoseOperatorNoLongerHoldsTheHashEnds) {
  LoginStore::Limits limits;
  limits.recheck = milliseconds(50);
  std::atomic<bool> holds{true};
  std::atomic<int> checks{0};
  LoginStore store(limits, [&](const std::string& name, const std::string& hash) {
    ++checks;
    return holds && name == "ann" && hash == "$argon2id$h";
  });
  const Login a = store.Start("ann", "$argon2id$h");
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(store.Find(a.id));
  EXPECT_EQ(checks, 0) << "checked before the recheck time";
  std::this_thread::sleep_for(milliseconds(60));
  EXPECT_TRUE(store.Find(a.id));
  EXPECT_EQ(checks, 1);
  holds = false;  // removed, or the password changed
  std::this_thread::sleep_for(milliseconds(60));
  EXPECT_FALSE(store.Find(a.id));
  EXPECT_FALSE(store.Find(a.id));
}

TEST(LoginThrottleTest, MoreThanTheMostFailuresInTheWindowRefuseUntilTheOldestLeavesIt) {
  LoginThrottle throttle(3, milliseconds(300), 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(throttle.RefusedFor("ann").count(), 0) << i;
    throttle.Fail("ann");
  }
  const auto wait = throttle.RefusedFor("ann");
  EXPECT_GT(wait.count(), 200);
  EXPECT_LE(wait.count(), 300);
  EXPECT_EQ(throttle.RefusedFor("bob").count(), 0) << "keys are apart";
  std::this_thread::sleep_for(milliseconds(320));
  EXPECT_EQ(throttle.RefusedFor("ann").count(), 0) << "the window has passed";
  throttle.Fail("ann");
  throttle.Fail("ann");
  throttle.Fail("ann");
  throttle.Forget("ann");
  EXPECT_EQ(throttle.RefusedFor("ann").count(), 0) << "forgotten";
  // Beyond the keys held, the key with the oldest failure goes.
  throttle.Fail("a");
  throttle.Fail("a");
  throttle.Fail("a");
  std::this_thread::sleep_for(milliseconds(5));
  throttle.Fail("b");
  throttle.Fail("c");
  EXPECT_EQ(throttle.RefusedFor("a").count(), 0);
}

TEST(CookieTest, TheValueOfANamedCookie) {
  EXPECT_EQ(CookieValue("tarnwick_session=abc", "tarnwick_session"), "abc");
  EXPECT_EQ(CookieValue("a=1; tarnwick_session=abc; b=2", "tarnwick_session"), "abc");
  EXPECT_EQ(CookieValue("xtarnwick_session=abc", "tarnwick_session"), "");
  EXPECT_EQ(CookieValue("a=1", "tarnwick_session"), "");
  EXPECT_EQ(CookieValue("", "tarnwick_session"), "");
}

}  // namespace
}  // namespace tarnwick::workbench

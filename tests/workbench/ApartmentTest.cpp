// The apartment of a session: every call runs on its one thread, one at a time, whoever posts it, and an
// error of a call reaches the caller without ending the apartment.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "workbench/Apartment.h"
#include "workbench/ThreadLanguage.h"

namespace tarnwick::workbench {
namespace {

TEST(ApartmentTest, CallsFromManyThreadsRunOneAtATimeOnOneThread) {
  Apartment apartment("en-US");
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::set<std::thread::id> seen;  // written only inside the apartment
  std::vector<std::thread> callers;
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        apartment.Run([&] {
          if (inside.fetch_add(1) != 0) ++overlaps;
          seen.insert(std::this_thread::get_id());
          inside.fetch_sub(1);
          return 0;
        });
      }
    });
  }
  for (std::thread& c : callers) c.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.count(std::this_thread::get_id()), 0u);
  EXPECT_EQ(apartment.Run([] { return ThreadLanguage(); }), "en-US");
}

TEST(ApartmentTest, AnErrorReachesTheCallerAndTheApartmentGoesOn) {
  Apartment apartment;
  EXPECT_THROW(apartment.Run([]() -> int { throw std::runtime_error("refused"); }), std::runtime_error);
  EXPECT_EQ(apartment.Run([] { return 7; }), 7);
  apartment.SetLanguage("zh-CN");
  EXPECT_EQ(apartment.Run([] { return ThreadLanguage(); }), "zh-CN");
  apartment.Stop();
  EXPECT_THROW(apartment.Run([] { return 0; }), std::logic_error);
}

}  // namespace
}  // namespace tarnwick::workbench

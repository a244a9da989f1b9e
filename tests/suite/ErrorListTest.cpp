/*
 * Checks that Ensure raises its text instead of recording it, while the Add calls append entries
 * that stay readable in call order until Clear.
 */
#include <gtest/gtest.h>

#include "suite/ErrorList.h"

namespace tarnwick::suite {
namespace {

TEST(ErrorList, EnsureRaisesItsTextAndRecordsNothing) {
  ErrorList errs;
  EXPECT_NO_THROW(errs.Ensure(true, "not shown"));
  try {
    errs.Ensure(false, "The current accounting period must be 1 or more.");
    // FAIL() returns from the test without throwing, so the handler below sees nothing but what
    // Ensure raised.
    FAIL() << "no error";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), automation::errc::kEnsureFailed);
    EXPECT_EQ(e.source(), "ErrorList");
    EXPECT_EQ(e.description(), "The current accounting period must be 1 or more.");
  }
  EXPECT_EQ(errs.Count(), 0);
}

TEST(ErrorList, EntriesReadBackInOrder) {
  ErrorList errs;
  errs.AddError("settled quantity negative");
  errs.AddEntry("Material M-01: 8.00 short of 10.00");
  // A runtime error's description also becomes the entry's text, and the two trailing numbers come
  // back as first and second.
  errs.AddRuntimeError(
      automation::Error(automation::errc::kTypeMismatch, "clsSettleStrategy", "Type mismatch"), 0, 3);
  ASSERT_EQ(errs.Count(), 3);
  const auto& e = errs.Entries();
  EXPECT_EQ(e[0].kind, ErrorList::Kind::Error);
  EXPECT_EQ(e[0].text, "settled quantity negative");
  EXPECT_EQ(e[1].kind, ErrorList::Kind::Entry);
  EXPECT_EQ(e[1].text, "Material M-01: 8.00 short of 10.00");
  EXPECT_EQ(e[2].kind, ErrorList::Kind::Runtime);
  EXPECT_EQ(e[2].text, "Type mismatch");
  EXPECT_EQ(e[2].number, automation::errc::kTypeMismatch);
  EXPECT_EQ(e[2].source, "clsSettleStrategy");
  EXPECT_EQ(e[2].description, "Type mismatch");
  EXPECT_EQ(e[2].first, 0);
  EXPECT_EQ(e[2].second, 3);
  // The count read by name has to agree with Count() and be an Int32.
  EXPECT_EQ(errs.GetProperty("count"), automation::Variant(int32_t{3}));
  errs.Clear();
  EXPECT_EQ(errs.Count(), 0);
}

}  // namespace
}  // namespace tarnwick::suite

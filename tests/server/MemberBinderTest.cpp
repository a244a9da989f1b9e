/*
 * Binds one C++ method through Member<> and checks both halves of the binding: the call itself,
 * and the comparison of the described parameters with the signature while the spec is built. Both
 * tests share Target::Work, whose four parameters mix in/out references with by-value ones. The
 * descriptions below match it exactly; the second test drops, adds or alters one at a time and
 * expects a std::logic_error.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "frame/contracts/IErrorList.h"
#include "server/MemberBinder.h"

namespace tarnwick::server {
namespace {

using automation::ObjectRef;
using automation::Variant;

class Target : public automation::Object {
 public:
  std::string ClassName() const override { return "Target"; }

  // Replaces the object, counts up the in/out number, changes its by-value copies.
  int32_t Work(ObjectRef& object, int32_t& count, int32_t step, std::string text) {
    // Kept before text is cleared below, so the test can still see what arrived.
    seen = text;
    object = replacement;
    count += step;
    // Neither this nor the clearing of text may reach the caller: a binder that wrote every
    // parameter back would turn args[2] into 0.
    step = 0;
    text.clear();
    return count * 10;
  }

  ObjectRef replacement;
  std::string seen;
};

// The last field marks in/out and has to agree with the reference parameters of Work; kStep and
// kText leave it at its default, by value.
constexpr ParamInfo kObject{"object", ParamType::Object, Contract::Any, true};
constexpr ParamInfo kCount{"count", ParamType::Int32, Contract::Any, true};
constexpr ParamInfo kStep{"step", ParamType::Int32};
constexpr ParamInfo kText{"text", ParamType::String};

TEST(MemberBinder, ReadsByPositionWritesBackOnlyTheInOutParameters) {
  const MemberSpec member =
      Member<&Target::Work>("Work", 1, {kObject, kCount, kStep, kText}, ResultType::Int32, "", "Target");
  auto target = std::make_shared<Target>();
  target->replacement = std::make_shared<Target>();
  const ObjectRef original = std::make_shared<Target>();
  std::vector<Variant> args = {Variant(original), Variant(int32_t{2}), Variant(int32_t{3}), Variant("abc")};

  const Variant result = member.call(target, args);

  // count becomes 2 + 3 = 5, and Work returns 5 * 10 = 50.
  EXPECT_EQ(result, Variant(int32_t{50}));
  EXPECT_EQ(target->seen, "abc");
  EXPECT_EQ(args[0].ToObject(), target->replacement);
  EXPECT_EQ(args[1], Variant(int32_t{5}));
  EXPECT_EQ(args[2], Variant(int32_t{3}));  // by value: the member's change stays inside
  EXPECT_EQ(args[3], Variant("abc"));
}

// A description that does not match the C++ signature is refused when the table is built, naming the
// member and what differs.
TEST(MemberBinder, ADescriptionThatDisagreesWithTheSignatureIsRefused) {
  struct Case {
    const char* name;
    std::vector<ParamInfo> params;
    const char* says;
  };
  const Case cases[] = {
      {"one too few", {kObject, kCount, kStep}, "3 parameters described, 4 taken"},
      {"one too many", {kObject, kCount, kStep, kText, kText}, "5 parameters described, 4 taken"},
      {"a number for a string",
       {kObject, kCount, kStep, {"text", ParamType::Int32}},
       "text has another type"},
      {"in/out not described", {kObject, {"count", ParamType::Int32}, kStep, kText}, "count is in/out"},
      {"by value described as in/out",
       {kObject, kCount, {"step", ParamType::Int32, Contract::Any, true}, kText},
       "step is not in/out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The spec is discarded: building it must throw, without any call. ADD_FAILURE does not
      // throw, so the remaining cases still run.
      Member<&Target::Work>("Work", 1, c.params, ResultType::Int32, "", "Target");
      ADD_FAILURE() << "accepted";
    } catch (const std::logic_error& e) {
      EXPECT_NE(std::string(e.what()).find("Work"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tarnwick::server

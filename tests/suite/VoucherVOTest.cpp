#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/ErrorNumberOf.h"
#include "platform/automation/Error.h"
#include "suite/VoucherVO.h"

namespace tarnwick::suite {
namespace {

using automation::Variant;

using test_support::ErrorNumberOf;

// The 1-based positions of the rows an expression selects.
std::vector<int32_t> Matches(VoucherVO& vo, const std::string& xpath) {
  const frame::MaterialItemListRef list = vo.SelectItems(xpath);
  std::vector<int32_t> out;
  for (int32_t i = 1; i <= list->Count(); ++i) out.push_back(list->Item(i)->Index());
  return out;
}

// Five rows: the free item cfree1 is text, Null, "", never written, and the codes include a quote and a
// numeric-looking text.
class VoucherVOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddRow({{"cinvcode", "A"}, {"cfree1", "red"}, {"momaterialsid", int32_t{101}}, {"iquantity", 10.0}});
    AddRow({{"cinvcode", "B"}, {"cfree1", Variant::Null()}, {"momaterialsid", 102.0}, {"iquantity", 2.5}});
    AddRow({{"cinvcode", "A"}, {"cfree1", ""}, {"momaterialsid", int32_t{103}}, {"bFVQty", true}});
    AddRow({{"cinvcode", "O'Brien"}, {"momaterialsid", int32_t{104}}});
    AddRow({{"cinvcode", "10"}});
  }

  void AddRow(const std::vector<std::pair<std::string, Variant>>& fields) {
    const frame::MaterialItemRef item = vo.AddItem();
    for (const auto& [name, value] : fields) item->SetValue(name, value);
  }

  VoucherVO vo;
};

TEST_F(VoucherVOTest, SelectItemsTable) {
  struct Case {
    const char* name;
    const char* xpath;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {"string equality, in row order", "//z:row[@cinvcode='A']", {1, 3}},
      {"two conditions", "//z:row[@cinvcode='A' and @cfree1='red']", {1}},
      {"Null, empty text and never written all equal ''", "//z:row[@cfree1='']", {2, 3, 4, 5}},
      {"numeric comparison of an integer field", "//z:row[@momaterialsid=102]", {2}},
      {"an integral double is written without a point", "//z:row[@momaterialsid='102']", {2}},
      {"numeric order", "//z:row[@momaterialsid>=103]", {3, 4}},
      {"fraction", "//z:row[@iquantity=2.5]", {2}},
      {"unquoted number compares numerically", "//z:row[@cinvcode=10.0]", {5}},
      {"quoted literal compares as text", "//z:row[@cinvcode='10.0']", {}},
      {"quote inside the other quote kind", "//z:row[@cinvcode=\"O'Brien\"]", {4}},
      {"quote through concat", "//z:row[@cinvcode=concat('O', \"'\", 'Brien')]", {4}},
      {"Boolean text", "//z:row[@bFVQty='True']", {3}},
      {"nothing matches", "//z:row[@cinvcode='Z']", {}},
      {"every row", "//z:row", {1, 2, 3, 4, 5}},
      {"positional predicate", "//z:row[2]", {2}},
      {"nodes that are no rows are left out", "//rs:data | //z:row[@cinvcode='B']", {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Matches(vo, c.xpath), c.expected);
    const frame::MaterialItemRef first = vo.SelectFirstItem(c.xpath);
    EXPECT_EQ(first ? first->Index() : 0, c.expected.empty() ? 0 : c.expected.front());
  }
}

TEST_F(VoucherVOTest, ViewFollowsEveryWrite) {
  const std::string byA = "//z:row[@cinvcode='A']";
  EXPECT_EQ(Matches(vo, byA), (std::vector<int32_t>{1, 3}));

  vo.Item(1)->SetValue("CINVCODE", "C");  // names without regard to case
  EXPECT_EQ(Matches(vo, byA), (std::vector<int32_t>{3}));
  EXPECT_EQ(Matches(vo, "//z:row[@cinvcode='C']"), (std::vector<int32_t>{1}));

  vo.Item(3)->SetValue("cinvcode", Variant::Null());
  EXPECT_TRUE(Matches(vo, byA).empty());
  EXPECT_EQ(Matches(vo, "//z:row[@cinvcode='']"), (std::vector<int32_t>{3}));

  // An appended row is found by the same (cached) expression, and a field first written on it gives
  // every earlier row the empty attribute.
  AddRow({{"cinvcode", "A"}, {"cbatch", "B7"}});
  EXPECT_EQ(Matches(vo, byA), (std::vector<int32_t>{6}));
  EXPECT_EQ(Matches(vo, "//z:row[@cbatch='']"), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Matches(vo, "//z:row[@cbatch='B7']"), (std::vector<int32_t>{6}));
}

TEST_F(VoucherVOTest, NumbersAreWrittenInPlainDecimals) {
  struct Case {
    const char* name;
    Variant value;
    const char* attribute;
  };
  const Case cases[] = {
      {"large", 1e20, "100000000000000000000"},
      {"small", 0.0001, "0.0001"},
      {"negative", -2.5, "-2.5"},
      {"negative zero", -0.0, "0"},
      {"int16", int16_t{-7}, "-7"},
      {"shortest text", 0.1 + 0.2, "0.30000000000000004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vo.Item(5)->SetValue("inum", c.value);
    EXPECT_NE(vo.ViewXml().find("inum=\"" + std::string(c.attribute) + "\""), std::string::npos)
        << vo.ViewXml();
    EXPECT_EQ(Matches(vo, "//z:row[@inum='" + std::string(c.attribute) + "']"), (std::vector<int32_t>{5}));
  }
}

TEST_F(VoucherVOTest, ValuesReadBackAsWritten) {
  const frame::MaterialItemRef item = vo.Item(2);
  EXPECT_TRUE(item->Value("cfree1").IsNull());
  EXPECT_EQ(item->Value("MoMaterialsId"), Variant(102.0));
  EXPECT_TRUE(item->Value("bFVQty").IsEmpty()) << "never written on this row";
  EXPECT_TRUE(item->Value("nosuchfield").IsEmpty());
  item->SetValue("isquantity", "4.00");
  EXPECT_EQ(vo.ItemValue(2, "ISQUANTITY"), Variant("4.00"));
  EXPECT_EQ(vo.ItemValue(2, "ISQUANTITY").ToDouble(), 4.0);

  vo.SetHeadValue("iQuantity", 5.0);
  vo.SetHeadValue("dStartDate", Variant::Null());
  EXPECT_EQ(vo.HeadValue("IQUANTITY"), Variant(5.0));
  EXPECT_TRUE(vo.HeadValue("dstartdate").IsNull());
  EXPECT_TRUE(vo.HeadValue("cinvcode").IsEmpty());
  vo.SetHeadValue("IQUANTITY", 6.0);
  EXPECT_EQ(vo.HeadValue("iquantity"), Variant(6.0));
}

TEST_F(VoucherVOTest, RowsAreLiveAndAddressedFromOne) {
  const frame::MaterialItemRef second = vo.Item(2);
  EXPECT_EQ(second.get(), vo.Item(2).get());
  EXPECT_EQ(second->Index(), 2);
  const frame::MaterialItemListRef list = vo.SelectItems("//z:row[@cinvcode='B']");
  EXPECT_EQ(list->Item(1).get(), second.get());
  list->Item(1)->SetValue("isquantity", 3.0);
  EXPECT_EQ(vo.ItemValue(2, "isquantity"), Variant(3.0));

  EXPECT_EQ(ErrorNumberOf([&] { vo.Item(0); }), automation::errc::kSubscriptOutOfRange);
  EXPECT_EQ(ErrorNumberOf([&] { vo.Item(6); }), automation::errc::kSubscriptOutOfRange);
  EXPECT_EQ(ErrorNumberOf([&] { vo.ItemValue(6, "cinvcode"); }), automation::errc::kSubscriptOutOfRange);
  EXPECT_EQ(ErrorNumberOf([&] { list->Item(2); }), automation::errc::kSubscriptOutOfRange);
  EXPECT_EQ(ErrorNumberOf([&] { second->SetValue("", 1.0); }), automation::errc::kInvalidArgument);
}

TEST_F(VoucherVOTest, MalformedExpressionsRaise) {
  for (const char* xpath : {"//z:row[", "//z:row[@cinvcode='A'", "1 + 1", ""}) {
    SCOPED_TRACE(xpath);
    EXPECT_EQ(ErrorNumberOf([&] { vo.SelectItems(xpath); }), automation::errc::kInvalidArgument);
    EXPECT_EQ(ErrorNumberOf([&] { vo.SelectFirstItem(xpath); }), automation::errc::kInvalidArgument);
  }
  EXPECT_EQ(Matches(vo, "//z:row[@cinvcode='B']"), (std::vector<int32_t>{2})) << "still usable";
}

TEST_F(VoucherVOTest, ClearEmptiesTheObjectAndDetachesOldRows) {
  const frame::MaterialItemRef old = vo.Item(1);
  vo.SetHeadValue("iquantity", 1.0);
  vo.Clear();
  EXPECT_EQ(vo.ItemCount(), 0);
  EXPECT_TRUE(vo.HeadValue("iquantity").IsEmpty());
  EXPECT_TRUE(Matches(vo, "//z:row").empty());
  EXPECT_EQ(ErrorNumberOf([&] { old->Value("cinvcode"); }), automation::errc::kSubscriptOutOfRange);

  AddRow({{"cinvcode", "A"}});
  EXPECT_EQ(Matches(vo, "//z:row[@cinvcode='A']"), (std::vector<int32_t>{1}));
  EXPECT_EQ(ErrorNumberOf([&] { old->Value("cinvcode"); }), automation::errc::kSubscriptOutOfRange)
      << "a row of before the clear stays detached";
}

TEST_F(VoucherVOTest, FieldsAreRenumberedAfterClear) {
  EXPECT_EQ(vo.ItemValue(1, "iquantity"), Variant(10.0));
  vo.Clear();
  // The fields come back in another order, so each name has another number than before.
  AddRow({{"iquantity", 7.0}, {"cinvcode", "Z"}});
  EXPECT_EQ(vo.ItemValue(1, "iquantity"), Variant(7.0));
  EXPECT_EQ(vo.ItemValue(1, "cinvcode"), Variant("Z"));
  EXPECT_TRUE(vo.ItemValue(1, "momaterialsid").IsEmpty());
}

TEST_F(VoucherVOTest, ASearchSeesTheLastOfSeveralWrites) {
  vo.Item(2)->SetValue("cinvcode", "X");
  vo.Item(2)->SetValue("cinvcode", "Y");
  vo.Item(4)->SetValue("cfree1", "red");
  EXPECT_EQ(Matches(vo, "//z:row[@cinvcode='Y']"), (std::vector<int32_t>{2}));
  EXPECT_TRUE(Matches(vo, "//z:row[@cinvcode='X']").empty());
  EXPECT_EQ(Matches(vo, "//z:row[@cfree1='red']"), (std::vector<int32_t>{1, 4}));
  vo.Item(2)->SetValue("cinvcode", "B");
  EXPECT_NE(vo.ViewXml().find("cinvcode=\"B\""), std::string::npos) << vo.ViewXml();
}

// The sum of a field over the first rows, as the loop over ItemValue gives it (the contract's own
// default), through writes, appended rows and failing conversions.
TEST(VoucherVO, SumItemValuesEqualsTheLoopOverItemValue) {
  VoucherVO vo;
  const auto Loop = [&vo](int32_t count) { return vo.frame::VoucherVO::SumItemValues(count, "ismoney"); };
  const auto Same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  const Variant values[] = {0.1,       0.2,        1e16,      -1e16, 0.0,  -0.0,
                            Variant(), int32_t{3}, "1,250.5", 2.675, -0.1, 1e-300};
  uint64_t state = 7;
  const auto Next = [&state](uint64_t n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % n;
  };
  for (int i = 0; i < 40; ++i) vo.AddItem();
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    switch (Next(8)) {
      case 0:
        vo.AddItem()->SetValue("isquantity", 1.0);
        break;
      case 1:
        vo.Item(static_cast<int32_t>(1 + Next(vo.ItemCount())))->SetValue("isquantity", 2.0);
        break;
      default:
        vo.Item(static_cast<int32_t>(1 + Next(vo.ItemCount())))
            ->SetValue("ismoney", values[Next(std::size(values))]);
        break;
    }
    const auto count = static_cast<int32_t>(Next(vo.ItemCount() + 1));
    const double expected = Loop(count);
    const double sum = vo.SumItemValues(count, "ismoney");
    ASSERT_TRUE(Same(sum, expected)) << sum << " against " << expected << " over " << count << " rows";
  }

  // A value that does not convert fails the sum as it fails the loop, and the sum recovers once it goes.
  vo.Item(5)->SetValue("ismoney", Variant::Null());
  EXPECT_EQ(ErrorNumberOf([&] { vo.SumItemValues(vo.ItemCount(), "ismoney"); }),
            ErrorNumberOf([&] { Loop(vo.ItemCount()); }));
  EXPECT_NE(ErrorNumberOf([&] { vo.SumItemValues(vo.ItemCount(), "ismoney"); }), 0);
  EXPECT_TRUE(Same(vo.SumItemValues(4, "ismoney"), Loop(4)));
  vo.Item(5)->SetValue("ismoney", "abc");
  EXPECT_EQ(ErrorNumberOf([&] { vo.SumItemValues(vo.ItemCount(), "ismoney"); }),
            automation::errc::kTypeMismatch);
  vo.Item(5)->SetValue("ismoney", 4.5);
  EXPECT_TRUE(Same(vo.SumItemValues(vo.ItemCount(), "ismoney"), Loop(vo.ItemCount())));

  // Another field takes over the kept sums; the first is summed afresh afterwards.
  EXPECT_TRUE(Same(vo.SumItemValues(vo.ItemCount(), "isquantity"),
                   vo.frame::VoucherVO::SumItemValues(vo.ItemCount(), "isquantity")));
  EXPECT_TRUE(Same(vo.SumItemValues(vo.ItemCount(), "ismoney"), Loop(vo.ItemCount())));
  EXPECT_EQ(vo.SumItemValues(vo.ItemCount(), "nosuchfield"), 0.0);
  vo.Clear();
  EXPECT_EQ(vo.SumItemValues(0, "ismoney"), 0.0);
  vo.AddItem()->SetValue("ismoney", 2.5);
  EXPECT_EQ(vo.SumItemValues(1, "ismoney"), 2.5);
}

// Regression (found by fuzz_select_items): the XPath view holds a text only up to a NUL character, so a
// row whose code was "A" followed by NUL and more was found by the search for the code "A".
TEST_F(VoucherVOTest, ATextWithANulCharacterIsRefused) {
  const frame::MaterialItemRef item = vo.AddItem();
  EXPECT_EQ(ErrorNumberOf([&] { item->SetValue("cinvcode", std::string("A\0B", 3)); }),
            automation::errc::kInvalidArgument);
  EXPECT_TRUE(item->Value("cinvcode").IsEmpty()) << "nothing was written";
  EXPECT_EQ(Matches(vo, "//z:row[@cinvcode='A']"), (std::vector<int32_t>{1, 3}));
}

TEST(VoucherVO, MoreRowsThanASixteenBitCounter) {
  VoucherVO vo;
  for (int i = 0; i < 40000; ++i) vo.AddItem();
  EXPECT_EQ(vo.ItemCount(), 40000);
  EXPECT_EQ(vo.Item(40000)->Index(), 40000);
}

TEST(VoucherVO, ARowKeepsItsDataAliveAfterTheValueObjectIsGone) {
  frame::MaterialItemRef item;
  {
    VoucherVO vo;
    item = vo.AddItem();
    item->SetValue("cinvcode", "A");
  }
  EXPECT_EQ(item->Value("cinvcode"), Variant("A"));
}

}  // namespace
}  // namespace tarnwick::suite

/*
 * Checks the conversions between the program's own strings and Variants and their binary BSTR and
 * VARIANT forms, and the field layout those forms rely on. Values are built on one side,
 * converted, compared and, in the table-driven tests, converted back. A string from BstrFromUtf8
 * belongs to the test until FreeBstr, and a VARIANT filled by ToAbi until ClearVariant. StoreByRef
 * instead writes into storage the caller already owns, so it has to deal with the old content.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/automation/Error.h"
#include "server/Bstr.h"
#include "server/VariantAbi.h"
#include "server/abi.h"

namespace tarnwick::server {
namespace {

using automation::Variant;

// The expected offsets assume 8-byte pointers: in DISPPARAMS two pointers fill bytes 0 to 15, so
// cArgs starts at 16 and cNamedArgs at 20.
TEST(AbiLayout, FieldOffsetsAreThoseOfTheConvention) {
  EXPECT_EQ(offsetof(VARIANT, vt), 0u);
  EXPECT_EQ(offsetof(VARIANT, llVal), 8u);
  EXPECT_EQ(offsetof(VARIANT, brecVal.pRecInfo), 16u);
  EXPECT_EQ(offsetof(DISPPARAMS, rgdispidNamedArgs), 8u);
  EXPECT_EQ(offsetof(DISPPARAMS, cArgs), 16u);
  EXPECT_EQ(offsetof(DISPPARAMS, cNamedArgs), 20u);
  EXPECT_EQ(offsetof(EXCEPINFO, bstrSource), 8u);
  EXPECT_EQ(offsetof(EXCEPINFO, bstrDescription), 16u);
  EXPECT_EQ(offsetof(EXCEPINFO, bstrHelpFile), 24u);
  EXPECT_EQ(offsetof(EXCEPINFO, dwHelpContext), 32u);
  EXPECT_EQ(offsetof(EXCEPINFO, pvReserved), 40u);
  EXPECT_EQ(offsetof(EXCEPINFO, pfnDeferredFillIn), 48u);
  EXPECT_EQ(offsetof(EXCEPINFO, scode), 56u);
  EXPECT_EQ(offsetof(GUID, Data4), 8u);
}

TEST(Bstr, Utf8AndUtf16RoundTripWithTheLengthPrefix) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
    std::string back;  // the UTF-8 read back (differs only for invalid input)
  };
  // Invalid input gives one U+FFFD per rejected byte here: C0 AF becomes two and ED A0 80 becomes
  // three. Each reads back as the three bytes EF BF BD, which is why back differs from utf8.
  const Case cases[] = {
      {"empty", "", u"", ""},
      {"ascii", "abc", u"abc", "abc"},
      {"chinese", "获取存货信息失败！", u"获取存货信息失败！", "获取存货信息失败！"},
      {"surrogate pair", "x\xF0\x9F\x98\x80y", u"x\U0001F600y", "x\xF0\x9F\x98\x80y"},
      {"truncated sequence", "a\xC3", u"a\uFFFD", "a\xEF\xBF\xBD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    BSTR b = BstrFromUtf8(c.utf8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(BstrLength(b), c.utf16.size());
    uint32_t prefix = 0;
    // The length prefix lies in the four bytes before the pointer and counts bytes without the
    // terminator: "abc" gives 6, and the surrogate pair case, four units long, gives 8.
    std::memcpy(&prefix, reinterpret_cast<unsigned char*>(b) - 4, 4);
    EXPECT_EQ(prefix, 2 * c.utf16.size());
    EXPECT_EQ(b[c.utf16.size()], 0);
    EXPECT_EQ(Utf8FromBstr(b), c.back);
    FreeBstr(b);
  }
  // A null BSTR counts as an empty string.
  EXPECT_EQ(Utf8FromBstr(nullptr), "");
  EXPECT_EQ(BstrLength(nullptr), 0u);
  // An unpaired surrogate from a client becomes U+FFFD, not a broken UTF-8 sequence.
  const OLECHAR lone[] = {0xD800, 'a'};
  EXPECT_EQ(Utf16ToUtf8(lone, 2),
            "\xEF\xBF\xBD"
            "a");
}

TEST(VariantAbi, ValuesCrossInBothDirections) {
  struct Case {
    const char* name;
    Variant value;
    VARTYPE vt;
  };
  const Case cases[] = {
      {"empty", Variant(), VT_EMPTY},           {"null", Variant::Null(), VT_NULL},
      {"true", Variant(true), VT_BOOL},         {"false", Variant(false), VT_BOOL},
      {"int16", Variant(int16_t{-7}), VT_I2},   {"int32", Variant(int32_t{123456}), VT_I4},
      {"double", Variant(2.675), VT_R8},        {"date", Variant::DateFromText("2026-01-31"), VT_DATE},
      {"string", Variant("委外发料"), VT_BSTR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT v;
    ToAbi(c.value, &v);
    EXPECT_EQ(v.vt, c.vt);
    EXPECT_EQ(FromAbi(v), c.value);
    ClearVariant(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
  }
  VARIANT t;
  ToAbi(Variant(true), &t);
  EXPECT_EQ(t.boolVal, -1) << "an automation Boolean true is -1";
}

TEST(VariantAbi, ReadsByReferenceAndOtherTypeCodes) {
  LONG l = 41;
  double d = 1.5;
  VARIANT_BOOL b = VARIANT_TRUE;
  BSTR s = BstrFromUtf8("text");
  VARIANT inner;
  InitVariant(&inner);
  inner.vt = VT_I2;
  inner.iVal = 9;
  VARIANT v;
  InitVariant(&v);

  // The by-reference forms borrow l, d, b, s and inner, so v owns nothing and is not cleared; only
  // s is freed at the end.
  v.vt = VT_BYREF | VT_I4;
  v.plVal = &l;
  EXPECT_EQ(FromAbi(v), Variant(int32_t{41}));
  v.vt = VT_BYREF | VT_R8;
  v.pdblVal = &d;
  EXPECT_EQ(FromAbi(v), Variant(1.5));
  v.vt = VT_BYREF | VT_BOOL;
  v.pboolVal = &b;
  EXPECT_EQ(FromAbi(v), Variant(true));
  v.vt = VT_BYREF | VT_BSTR;
  v.pbstrVal = &s;
  EXPECT_EQ(FromAbi(v), Variant("text"));
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = &inner;
  EXPECT_EQ(FromAbi(v), Variant(int16_t{9}));

  VARIANT w;
  InitVariant(&w);
  // A 64-bit integer is read as a Double, since 5000000000 does not fit 32 bits.
  w.vt = VT_I8;
  w.llVal = 5000000000LL;
  EXPECT_EQ(FromAbi(w), Variant(5e9));
  w.vt = VT_R4;
  w.fltVal = 0.5f;
  EXPECT_EQ(FromAbi(w), Variant(0.5));
  w.vt = 0x24;  // a record: no value this interface reads
  try {
    FromAbi(w);
    ADD_FAILURE() << "expected Type mismatch";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), automation::errc::kTypeMismatch);
  }
  FreeBstr(s);
}

TEST(VariantAbi, StoreByRefConvertsToThePointedTypeAndFreesWhatItReplaces) {
  LONG l = 0;
  VARIANT ref;
  InitVariant(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &l;
  StoreByRef(ref, Variant("12"));
  EXPECT_EQ(l, 12);
  try {
    // 3e10 is above 2147483647, the largest LONG.
    StoreByRef(ref, Variant(3e10));
    ADD_FAILURE() << "expected Overflow";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number(), automation::errc::kOverflow);
  }
  EXPECT_EQ(l, 12) << "a failed conversion leaves the caller's value";

  BSTR s = BstrFromUtf8("old");
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &s;
  // The replaced "old" is freed by StoreByRef, so the test frees only the new "7".
  StoreByRef(ref, Variant(int32_t{7}));
  EXPECT_EQ(Utf8FromBstr(s), "7");
  FreeBstr(s);

  VARIANT_BOOL b = 0;
  ref.vt = VT_BYREF | VT_BOOL;
  ref.pboolVal = &b;
  StoreByRef(ref, Variant(true));
  EXPECT_EQ(b, -1);

  VARIANT slot;
  ToAbi(Variant("old text"), &slot);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &slot;
  // A VARIANT target takes the type of the new value: the string slot becomes VT_R8 and owns no
  // memory afterwards.
  StoreByRef(ref, Variant(2.5));
  EXPECT_EQ(slot.vt, VT_R8);
  EXPECT_EQ(slot.dblVal, 2.5);
}

}  // namespace
}  // namespace tarnwick::server

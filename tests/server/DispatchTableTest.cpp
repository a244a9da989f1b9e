/*
 * Drives objects through raw IDispatch calls, as a client would, and checks how a DispatchTable
 * turns a DISPPARAMS into a member call and the outcome into results, by-reference writes or error
 * codes. SetUpTestSuite registers a matcher that gives Probe objects the table built in
 * ProbeTable; an Oracle does not match it and is reached by name instead. The fixture creates a
 * new Probe and dispatch object for each test and compares Module::Objects before and after, so a
 * test must release the references it takes.
 */
#include <gtest/gtest.h>

#include "platform/automation/Error.h"
#include "server/Bstr.h"
#include "server/ComObject.h"
#include "server/DispatchObject.h"
#include "server/DispatchTable.h"
#include "server/Ids.h"
#include "server/ObjectBridge.h"
#include "server/VariantAbi.h"

namespace tarnwick::server {
namespace {

using automation::ObjectRef;
using automation::Variant;
using Args = std::vector<Variant>;

// The matcher recognises this type by dynamic_cast, and the table's Value member reads and writes
// property.
class Probe : public automation::Object {
 public:
  std::string ClassName() const override { return "Probe"; }
  Variant property = int32_t{5};
};

// A by-name object: answers "Answer" and nothing else.
class Oracle : public automation::Object {
 public:
  std::string ClassName() const override { return "Oracle"; }
  Variant GetProperty(std::string_view name) override {
    if (automation::NameEquals(name, "Answer")) return int32_t{42};
    // Other names fall through to the base class, which raises the kNoSuchMember error that the
    // Question call below expects.
    return Object::GetProperty(name);
  }
};

constexpr IID kIID_Probe = MakeGuid("11111111-2222-3333-4444-555555555555");

// The table is a function-local static because the matcher hands out its address. In a parameter
// the first flag marks by-reference and the second optional, followed by the default: Join with
// "a" and "b" alone gives "ab-". The lambdas receive their arguments first to last, already
// converted to the declared types.
const DispatchTable& ProbeTable() {
  static const DispatchTable table(
      "_Probe", kIID_Probe,
      {
          {"Join",
           1,
           {{"a", ParamType::String},
            {"b", ParamType::String},
            {"c", ParamType::String, Contract::Any, false, true, "-"}},
           ResultType::String,
           "",
           [](const ObjectRef&, Args& a) {
             return Variant(a[0].AsString() + a[1].AsString() + a[2].AsString());
           }},
          {"Bump",
           2,
           {{"n", ParamType::Int32, Contract::Any, true}},
           ResultType::Boolean,
           "",
           [](const ObjectRef&, Args& a) {
             // Changing a[0] is how a member returns a by-reference argument; Invoke copies it
             // back to the caller.
             a[0] = Variant(a[0].AsInt32() + 1);
             return Variant(true);
           }},
          {"Swap",
           3,
           {{"obj", ParamType::Object, Contract::Any, true}, {"replace", ParamType::Boolean}},
           ResultType::None,
           "",
           [](const ObjectRef&, Args& a) {
             // Without replace, a[0] keeps the same object, so the caller's pointer must not be
             // exchanged.
             if (a[1].AsBool()) a[0] = Variant(ObjectRef(std::make_shared<Probe>()));
             return Variant();
           }},
          {"Fail",
           4,
           {},
           ResultType::Boolean,
           "",
           [](const ObjectRef&, Args&) -> Variant {
             throw automation::Error(automation::errc::kEnsureFailed, "Probe", "it failed");
           }},
          {"Value",
           5,
           {},
           ResultType::Variant,
           "",
           [](const ObjectRef& self, Args&) { return dynamic_cast<Probe&>(*self).property; },
           [](const ObjectRef& self, Args& a) {
             // The second function of an entry handles the property put and gets the new value as
             // a[0].
             dynamic_cast<Probe&>(*self).property = a[0];
             return Variant();
           }},
      });
  return table;
}

class DispatchTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // This has to run before SetUp calls DispatchFromObject. A null answer means that the table
    // does not fit the object.
    RegisterTableMatcher([](const ObjectRef& o) -> const DispatchTable* {
      return dynamic_cast<Probe*>(o.get()) != nullptr ? &ProbeTable() : nullptr;
    });
  }
  void SetUp() override {
    // The baseline is taken before the dispatch object exists, so that TearDown compares against
    // it and not against zero.
    objectsBefore_ = Module::Objects();
    probe_ = std::make_shared<Probe>();
    d_ = DispatchFromObject(probe_);
  }
  void TearDown() override {
    d_->lpVtbl->Release(d_);
    EXPECT_EQ(Module::Objects(), objectsBefore_) << "every dispatch object is released";
  }

  // Calls with the arguments given last-first, as they go into DISPPARAMS.
  HRESULT Call(DISPID id, std::vector<VARIANT>& rgvarg, VARIANT* result, WORD flags = DISPATCH_METHOD) {
    DISPPARAMS params{rgvarg.empty() ? nullptr : rgvarg.data(), nullptr, static_cast<UINT>(rgvarg.size()), 0};
    // Clearing the record keeps a test from reading strings left by an earlier call.
    std::memset(&excep_, 0, sizeof excep_);
    // 12345 is a marker: a test that still finds it knows that Invoke did not write the argument
    // index.
    argErr_ = 12345;
    return d_->lpVtbl->Invoke(d_, id, &kIID_NULL, 0, flags, &params, result, &excep_, &argErr_);
  }

  static VARIANT Str(const char* s) {
    VARIANT v;
    ToAbi(Variant(s), &v);
    return v;
  }
  // The result borrows target, which must outlive the call and is cleared by its owner.
  static VARIANT ByRef(VARIANT* target) {
    VARIANT v;
    InitVariant(&v);
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = target;
    return v;
  }
  static void ClearAll(std::vector<VARIANT>& vs) {
    for (VARIANT& v : vs) {
      // By-reference entries point at storage the test clears itself; clearing the others frees
      // the strings made by Str.
      if ((v.vt & VT_BYREF) == 0) ClearVariant(&v);
    }
  }

  long objectsBefore_ = 0;
  std::shared_ptr<Probe> probe_;
  IDispatch* d_ = nullptr;
  EXCEPINFO excep_{};
  UINT argErr_ = 0;
};

TEST_F(DispatchTableTest, ResultComesAsTheLastOutParameterOrThroughPVarResult) {
  struct Case {
    const char* name;
    std::vector<const char*> args;  // first to last
    bool slot;                      // pass a by-reference result slot last
    bool pVarResult;
    const char* expected;
  };
  // Join has three parameters, so a slot after all of them is a fourth argument. With "a", "b" and
  // a slot the count would also fit a, b and c, yet the slot must receive the result and c its
  // default.
  const Case cases[] = {
      {"all three and the slot", {"a", "b", "c"}, true, false, "abc"},
      {"all three, result through pVarResult", {"a", "b", "c"}, false, true, "abc"},
      {"slot and pVarResult both receive it", {"a", "b", "c"}, true, true, "abc"},
      {"optional left out, slot", {"a", "b"}, true, false, "ab-"},
      {"optional left out, pVarResult", {"a", "b"}, false, true, "ab-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT slot;
    InitVariant(&slot);
    std::vector<VARIANT> rgvarg;
    // The array runs last to first, so the slot goes in before the arguments: slot, c, b, a.
    if (c.slot) rgvarg.push_back(ByRef(&slot));
    for (auto it = c.args.rbegin(); it != c.args.rend(); ++it) rgvarg.push_back(Str(*it));
    VARIANT result;
    InitVariant(&result);
    ASSERT_EQ(Call(1, rgvarg, c.pVarResult ? &result : nullptr), S_OK);
    if (c.slot) {
      EXPECT_EQ(FromAbi(slot), Variant(c.expected));
    }
    if (c.pVarResult) {
      EXPECT_EQ(FromAbi(result), Variant(c.expected));
    }
    ClearVariant(&slot);
    ClearVariant(&result);
    ClearAll(rgvarg);
  }
}

TEST_F(DispatchTableTest, MissingOptionalTakesItsDefault) {
  VARIANT slot;
  InitVariant(&slot);
  std::vector<VARIANT> rgvarg(4);
  rgvarg[0] = ByRef(&slot);
  InitVariant(&rgvarg[1]);
  // VT_ERROR with DISP_E_PARAMNOTFOUND is Automation's mark for an argument left out in its
  // position; here it stands for c.
  rgvarg[1].vt = VT_ERROR;
  rgvarg[1].scode = DISP_E_PARAMNOTFOUND;
  rgvarg[2] = Str("b");
  rgvarg[3] = Str("a");
  ASSERT_EQ(Call(1, rgvarg, nullptr), S_OK);
  EXPECT_EQ(FromAbi(slot), Variant("ab-"));
  ClearVariant(&slot);
  ClearAll(rgvarg);
}

TEST_F(DispatchTableTest, ByReferenceArgumentsAreWrittenBack) {
  LONG n = 41;
  VARIANT slot;
  InitVariant(&slot);
  std::vector<VARIANT> rgvarg(2);
  rgvarg[0] = ByRef(&slot);
  InitVariant(&rgvarg[1]);
  // The caller passes a plain LONG pointer, so the new value has to be converted back to that
  // type: 41 becomes 42.
  rgvarg[1].vt = VT_BYREF | VT_I4;
  rgvarg[1].plVal = &n;
  ASSERT_EQ(Call(2, rgvarg, nullptr), S_OK);
  EXPECT_EQ(n, 42);
  EXPECT_EQ(slot.vt, VT_BOOL);
  EXPECT_EQ(slot.boolVal, VARIANT_TRUE);

  // Passed by value, the same member changes nothing of the caller's.
  VARIANT byValue;
  InitVariant(&byValue);
  byValue.vt = VT_I4;
  byValue.lVal = 7;
  std::vector<VARIANT> plain{byValue};
  VARIANT result;
  InitVariant(&result);
  ASSERT_EQ(Call(2, plain, &result), S_OK);
  // The member raised its own copy to 8; the caller's VARIANT must keep 7.
  EXPECT_EQ(plain[0].lVal, 7);
}

TEST_F(DispatchTableTest, AnObjectIsWrittenBackOnlyWhenReplaced) {
  auto other = std::make_shared<Probe>();
  IDispatch* mine = DispatchFromObject(other);
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "kept");
    IDispatch* held = mine;
    // This reference goes with the by-reference pointer. If the object is replaced, the call gives
    // it up and stores a new pointer with its own reference; if not, it stays. Either way the
    // Release at the end of the loop body balances the count, and mine keeps its first reference
    // for the next round.
    held->lpVtbl->AddRef(held);
    std::vector<VARIANT> rgvarg(2);
    // Arguments are last first: replace is at index 0 and obj at index 1. Swap returns nothing, so
    // there is no result slot.
    InitVariant(&rgvarg[0]);
    rgvarg[0].vt = VT_BOOL;
    rgvarg[0].boolVal = replace ? VARIANT_TRUE : VARIANT_FALSE;
    InitVariant(&rgvarg[1]);
    rgvarg[1].vt = VT_BYREF | VT_DISPATCH;
    rgvarg[1].ppdispVal = &held;
    ASSERT_EQ(Call(3, rgvarg, nullptr), S_OK);
    if (replace) {
      ASSERT_NE(held, mine);
      EXPECT_NE(ObjectFromDispatch(held, Contract::Any), other);
    } else {
      EXPECT_EQ(held, mine) << "the caller's pointer keeps its identity";
    }
    held->lpVtbl->Release(held);
  }
  EXPECT_EQ(ObjectFromDispatch(mine, Contract::Any), other) << "our own object is unwrapped, not adapted";
  mine->lpVtbl->Release(mine);
}

TEST_F(DispatchTableTest, CallErrorsGiveTheirStandardCodes) {
  struct Case {
    const char* name;
    DISPID id;
    std::vector<VARIANT> rgvarg;
    WORD flags;
    HRESULT expected;
    UINT argErr;  // 12345: not set
  };
  VARIANT text = Str("abc");
  VARIANT big;
  ToAbi(Variant(1e12), &big);
  VARIANT missing;
  InitVariant(&missing);
  missing.vt = VT_ERROR;
  missing.scode = DISP_E_PARAMNOTFOUND;
  VARIANT b = Str("b");
  VARIANT notByRef;
  ToAbi(Variant(int32_t{1}), &notByRef);
  // argErr is an index into the reversed array. In the case with b and missing, index 1 is Join's
  // first parameter; in the one with two numbers for Bump, index 0 is the result slot. Bump takes
  // one argument and a slot, so three are too many. Errors in the count or the identifier concern
  // no single argument and leave the marker.
  Case cases[] = {
      {"no arguments for Join", 1, {}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT, 12345},
      {"too many for Bump", 2, {notByRef, notByRef, notByRef}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT, 12345},
      {"text for a number", 2, {text}, DISPATCH_METHOD, DISP_E_TYPEMISMATCH, 0},
      {"number out of range", 2, {big}, DISPATCH_METHOD, DISP_E_OVERFLOW, 0},
      {"required one left out", 1, {b, missing}, DISPATCH_METHOD, DISP_E_PARAMNOTFOUND, 1},
      {"result slot not by reference", 2, {notByRef, notByRef}, DISPATCH_METHOD, DISP_E_TYPEMISMATCH, 0},
      {"unknown dispatch identifier", 99, {}, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND, 12345},
      {"put of a method", 2, {notByRef}, DISPATCH_PROPERTYPUT, DISP_E_MEMBERNOTFOUND, 12345},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT result;
    InitVariant(&result);
    EXPECT_EQ(Call(c.id, c.rgvarg, &result, c.flags), c.expected);
    EXPECT_EQ(argErr_, c.argErr);
    // A failed call must leave the result empty.
    EXPECT_EQ(result.vt, VT_EMPTY);
  }
  // One named argument in an ordinary method call is refused; a property put is the exception, as
  // PropertyPutAndGet shows. The null result, exception and index pointers must be accepted too.
  DISPID named = 0;
  std::vector<VARIANT> one{b};
  DISPPARAMS params{one.data(), &named, 1, 1};
  EXPECT_EQ(d_->lpVtbl->Invoke(d_, 1, &kIID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  // The cases hold plain copies of text and b that share their strings, so each string is freed
  // once, here, and not per case.
  ClearVariant(&text);
  ClearVariant(&b);
}

TEST_F(DispatchTableTest, AnErrorInsideAMemberComesBackAsAnExceptionRecord) {
  std::vector<VARIANT> none;
  VARIANT result;
  InitVariant(&result);
  ASSERT_EQ(Call(4, none, &result), DISP_E_EXCEPTION);
  EXPECT_EQ(excep_.scode, automation::errc::kEnsureFailed);
  // An exception record carries its code in either wCode or scode, so wCode stays zero when scode
  // is set.
  EXPECT_EQ(excep_.wCode, 0);
  EXPECT_EQ(Utf8FromBstr(excep_.bstrSource), "Probe");
  EXPECT_EQ(Utf8FromBstr(excep_.bstrDescription), "it failed");
  EXPECT_EQ(result.vt, VT_EMPTY);
  // The strings of the record belong to the caller after the call.
  FreeBstr(excep_.bstrSource);
  FreeBstr(excep_.bstrDescription);
}

TEST_F(DispatchTableTest, PropertyPutAndGet) {
  VARIANT value;
  ToAbi(Variant("set"), &value);
  // A put passes its value as an argument named DISPID_PROPERTYPUT. Call sends no named arguments,
  // so Invoke is used directly.
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS put{&value, &putId, 1, 1};
  ASSERT_EQ(d_->lpVtbl->Invoke(d_, 5, &kIID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(probe_->property, Variant("set"));
  std::vector<VARIANT> none;
  VARIANT result;
  InitVariant(&result);
  ASSERT_EQ(Call(5, none, &result, DISPATCH_PROPERTYGET), S_OK);
  EXPECT_EQ(FromAbi(result), Variant("set"));
  ClearVariant(&result);
  ClearVariant(&value);
}

TEST_F(DispatchTableTest, NamesResolveWithoutRegardToCase) {
  struct Case {
    const char16_t* name;
    HRESULT hr;
    DISPID id;
  };
  const Case cases[] = {{u"Join", S_OK, 1},
                        {u"jOIN", S_OK, 1},
                        {u"BUMP", S_OK, 2},
                        {u"Nope", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN}};
  for (const Case& c : cases) {
    std::u16string text = c.name;
    LPOLESTR names[1] = {reinterpret_cast<LPOLESTR>(text.data())};
    // The start value 77 shows that a failed lookup also writes the identifier, as DISPID_UNKNOWN.
    DISPID id = 77;
    EXPECT_EQ(d_->lpVtbl->GetIDsOfNames(d_, &kIID_NULL, names, 1, 0, &id), c.hr);
    EXPECT_EQ(id, c.id);
  }
}

TEST_F(DispatchTableTest, InterfacesAnsweredAndCountedInTheModule) {
  void* out = nullptr;
  EXPECT_EQ(d_->lpVtbl->QueryInterface(d_, &kIID_Probe, &out), S_OK);
  EXPECT_EQ(out, d_);
  // A successful QueryInterface adds a reference, and without this Release the object would
  // outlive TearDown's count.
  static_cast<IDispatch*>(out)->lpVtbl->Release(static_cast<IDispatch*>(out));
  EXPECT_EQ(d_->lpVtbl->QueryInterface(d_, &kIID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // The module counts objects, not references: only the fixture's dispatch object is added to the
  // baseline, and while it lives the module must not unload.
  EXPECT_EQ(Module::Objects(), objectsBefore_ + 1);
  EXPECT_FALSE(Module::CanUnload());
}

TEST(GenericTable, AnyNameReachesTheObjectByName) {
  const long before = Module::Objects();
  IDispatch* d = DispatchFromObject(std::make_shared<Oracle>());
  // Name lookup succeeds here for unknown names as well; whether the object has the member shows
  // only when Invoke runs.
  auto id = [&](const char16_t* name) {
    std::u16string text = name;
    LPOLESTR names[1] = {reinterpret_cast<LPOLESTR>(text.data())};
    DISPID out = DISPID_UNKNOWN;
    EXPECT_EQ(d->lpVtbl->GetIDsOfNames(d, &kIID_NULL, names, 1, 0, &out), S_OK);
    return out;
  };
  // Spellings that differ only in case must share one identifier.
  EXPECT_EQ(id(u"answer"), id(u"ANSWER"));
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  InitVariant(&result);
  EXCEPINFO excep{};
  ASSERT_EQ(d->lpVtbl->Invoke(d, id(u"Answer"), &kIID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, &excep,
                              nullptr),
            S_OK);
  EXPECT_EQ(FromAbi(result), Variant(int32_t{42}));
  ASSERT_EQ(d->lpVtbl->Invoke(d, id(u"Question"), &kIID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, &excep,
                              nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, automation::errc::kNoSuchMember);
  FreeBstr(excep.bstrSource);
  FreeBstr(excep.bstrDescription);
  d->lpVtbl->Release(d);
  EXPECT_EQ(Module::Objects(), before);
}

}  // namespace
}  // namespace tarnwick::server

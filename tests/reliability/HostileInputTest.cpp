// Hostile and bad input, one table: codes with quotes, percent signs, brackets, asterisks and non-ASCII
// text; NaN, infinities and 1e300 as quantities; Null in every column the system reads; negative
// quantity decimals; more than 32,767 material items; mode numbers 0, 3, 4 and -1; an sWhere the database
// rejects; closed and empty recordsets; the wrong kind of object for an argument. Each case drives the
// public operations on an embedded database and expects its documented result or a clear error; what the
// case must not lose it checks itself, and after every case no temporary table is left and every item's
// totals equal the sums over its rows.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>

#include "frame/modPublic.h"
#include "frame/mod_multilang.h"
#include "platform/data/DisconnectedRecordset.h"
#include "settle/Registration.h"
#include "tests/reliability/World.h"

namespace tarnwick::reliability {
namespace {

namespace errc = automation::errc;
using frame::NullToDbl;
using frame::NullToLng;
using frame::NullToStr;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Being nonzero and handled apart, this value makes the test body skip both of its checks on the
// error list: the one on the last entry's number and the one that fails on each entry found.
constexpr int32_t kEntriesOfTheCase = -1;

// The helpers below and some cases fill this by position, in the order kind, error, recorded, key,
// text. A member moved or inserted in the middle would shift those values without a compile error
// where the types still convert.
struct Expect {
  enum Kind { kTrue, kFalse, kError } kind = kTrue;
  int32_t error = 0;           // kError: the number of the error passed on
  int32_t recorded = 0;        // the number of the last entry in errs; 0: nothing recorded
                               // (kEntriesOfTheCase: the case checks them)
  const char* key = nullptr;   // a message key whose text the error or the entry carries
  const char* text = nullptr;  // a text that the error or the entry carries
};

// A nonzero number describes an operation that succeeds as a whole and still records an error, as
// when one row is refused and the others are allocated.
Expect True(int32_t recorded = 0) {
  return {Expect::kTrue, 0, recorded};
}
// With a recorded number, key and text are compared with the last entry's description; without one
// they would be compared with the description in the Outcome. A zero number also demands that the
// error list is empty.
Expect False(int32_t recorded = 0, const char* key = nullptr, const char* text = nullptr) {
  return {Expect::kFalse, 0, recorded, key, text};
}
// Leaves recorded at 0, but the body applies the rule of an empty error list only to results, so
// entries written before the error was passed on are not looked at.
Expect Fails(int32_t error, const char* text = nullptr) {
  return {Expect::kError, error, 0, nullptr, text};
}

// Aggregate built by CaseTable. The settings are kept by value, since the World for a case is made
// from them only when the test reaches it, long after the table was built.
struct Case {
  std::string name;
  Settings settings;
  std::function<Outcome(World&)> act;  // arranges what it needs, runs, checks what must survive
  Expect expect;
  // False for cases that call InitStrategy themselves, with a bad argument or bad settings; the
  // body would otherwise assert a successful initialisation first.
  bool init = true;  // InitStrategy before act
};

// Defaults are mstype 1 and receipt 1, so most cases name only the material mode and the attach
// mode. Decoration is switched off for each case here.
Settings S(int materials, int attach, int mstype = 1, int receipt = 1) {
  Settings s;
  s.materials = materials;
  s.attach = attach;
  s.mstype = mstype;
  s.receipt = receipt;
  s.decorated = false;
  return s;
}

// Turns the call under test into an Outcome with its value or its error. Only the operation being
// judged belongs inside: an automation error thrown by the arrangement around it should reach the
// catch in the test body, which reports the case itself as failed.
template <typename F>
Outcome Run(F&& f) {
  return World::Capture(std::forward<F>(f));
}

// The items by code (the first of each code), and the rows of the list by AutoID with their item.
std::map<std::string, int32_t> ItemsByCode(World& w, const char* field = "cinvcode") {
  // Keys are the code, a bar and the value of `field`, so with the default field code A gives
  // "A|A" and with cfree2 the item F of value 50% gives "F|50%". The map compares exact strings,
  // which keeps "A" apart from "a" and from " A". Item numbers start at 1.
  std::map<std::string, int32_t> items;
  for (int32_t i = 1; i <= w.rawVO()->ItemCount(); ++i) {
    items.emplace(
        NullToStr(w.rawVO()->ItemValue(i, "cinvcode")) + "|" + NullToStr(w.rawVO()->ItemValue(i, field)), i);
  }
  return items;
}

// Reads through the list's own filter and then clears it, without restoring an earlier one, so a
// case must position the list with Seek after calling this and not before.
double RowValue(World& w, int32_t autoId, const char* column) {
  data::RecordsetRef rs = w.rawList();
  rs->SetFilter("AutoID=" + std::to_string(autoId));
  EXPECT_FALSE(rs->IsEOF()) << "no row " << autoId;
  // EXPECT does not stop the function, so the end of the set is tested again before the value is
  // read; a missing row yields 0 in addition to the failure.
  const double value = rs->IsEOF() ? 0 : NullToDbl(rs->Value(column));
  rs->SetFilter("");
  return value;
}

// Keeps the order of the snapshot, so comparing the result with a vector checks the sorting of the
// list as well as its contents.
std::vector<int32_t> ListIds(World& w) {
  std::vector<int32_t> ids;
  for (int32_t id : w.Snapshot().order) ids.push_back(id);
  return ids;
}

// Inserts an issue row with nothing settled yet, so its whole quantity is open. Code, vendor and
// free value go in as bound parameters: hostile text reaches the table unchanged, and what is
// tested is how the operations read it back.
void Issue(World& w, int32_t id, const std::string& code, const Variant& cfree2, double quantity, double cost,
           const std::string& vendor = "V1") {
  w.Exec(
      "insert into recordoutlist (AutoID, cvouchtype, cbustype, ddate, cvencode, cinvcode, cfree2, "
      "iquantity, "
      "isquantity, iunitcost, iomodid, iomomid) values (?, '11', '委外发料', '2026-02-01', ?, ?, ?, ?, 0, ?, "
      "1, 0)",
      {Variant(id), Variant(vendor), Variant(code), cfree2, Variant(quantity), Variant(cost)});
}

// Codes that must each stay one literal in SQL, in a filter and in XPath, and match only themselves.
const char* const kCodes[] = {"A",      "a",     "A'1",     "O''Brien", "A%",
                              "%",      "A*",    "*",       "[A]",      "A]",
                              "A\"B",   "A\"'B", "委外-料", "😀",        "x' or '1'='1",
                              "A;--/*", "A\\",   "A_",      " A",       "A'); drop table recordoutlist; --"};
// Several of these would match other values if read as patterns: "*" as anything, "50%" as a
// prefix, "[x]" as the single letter x. HostileFreeItems adds a row of value "x" to catch that.
const char* const kFreeValues[] = {"it's", "50%", "*", "[x]", "\"q\"", "a'b\"c", "红", "%'--"};

// Every code a bill-of-materials line of P1, an Inventory row and an issue row of 5, which the receipt of
// 5 pieces needs whole; so each item must end with exactly its own row.
Outcome HostileCodes(World& w) {
  // The same number serves as bomlineid and AutoID, so one counter ties a code to its material
  // line and to its issue row.
  int32_t id = 100;
  for (const char* code : kCodes) {
    w.Exec("insert into Inventory (cinvcode) values (?)", {Variant(code)});
    w.Exec(
        "insert into bom_lines (bomlineid, parent_cinvcode, cinvcode, qty_per, dvalid_from) values (?, 'P1', "
        "?, 1, "
        "'2026-01-01')",
        {Variant(id), Variant(code)});
    Issue(w, id, code, Variant::Null(), 5, 1);
    ++id;
  }
  if (!w.List() || !w.Spread()) return Outcome{};
  const auto items = ItemsByCode(w);
  id = 100;
  for (const char* code : kCodes) {
    SCOPED_TRACE(code);
    const auto item = items.find(std::string(code) + "|" + code);
    EXPECT_NE(item, items.end());
    if (item == items.end()) continue;
    EXPECT_EQ(RowValue(w, id, "itemindex"), item->second);
    // One per piece times 5 pieces gives 5, exactly the quantity of the code's own row. A row
    // drawn to a different item would leave its own item below 5.
    EXPECT_EQ(NullToDbl(w.rawVO()->ItemValue(item->second, "isquantity")), 5);
    ++id;
  }
  // The seed gives P1 three materials and the 20 codes add one each, so 23 items are expected. Two
  // codes treated as equal would lower the count, for instance "A" and "a" under a comparison that
  // ignores case.
  EXPECT_EQ(w.rawVO()->ItemCount(), 3 + static_cast<int32_t>(std::size(kCodes)));
  return Run([&] { return w.Allow(); });
}

// The same for the values of a configured free item of one material.
Outcome HostileFreeItems(World& w) {
  // The flag makes cfree2 part of what tells items of F apart. Without it the free value would not
  // count in the matching, as the case with Null flags further down shows for B02.
  w.Exec("insert into Inventory (cinvcode, bConfigFree2) values ('F', 1)");
  int32_t id = 200;
  for (const char* value : kFreeValues) {
    w.Exec(
        "insert into bom_lines (bomlineid, parent_cinvcode, cinvcode, cfree2, qty_per, dvalid_from) values "
        "(?, "
        "'P1', 'F', ?, 1, '2026-01-01')",
        {Variant(id), Variant(value)});
    Issue(w, id, "F", Variant(value), 5, 1);
    ++id;
  }
  // Here "x" is what "[x]" would match as a character class and "*" as a wildcard. The row is
  // listed but must stay unticked.
  Issue(w, 299, "F", Variant("x"), 5, 1);  // a value no item has
  if (!w.List() || !w.Spread()) return Outcome{};
  const auto items = ItemsByCode(w, "cfree2");
  id = 200;
  for (const char* value : kFreeValues) {
    SCOPED_TRACE(value);
    const auto item = items.find(std::string("F|") + value);
    EXPECT_NE(item, items.end());
    if (item != items.end()) {
      EXPECT_EQ(RowValue(w, id, "itemindex"), item->second);
    }
    ++id;
  }
  EXPECT_EQ(RowValue(w, 299, "bselected"), 0);
  // The checks above have already judged the spreading, so this Outcome only satisfies the
  // expected result of the case.
  return Run([] { return true; });
}

Outcome HostileVendor(World& w) {
  const std::string vendor = "V'%*[]--;";
  // The stored receipt is changed first and then opened again, so that the row set handed to the
  // strategy carries the new vendor.
  w.Exec("update om_receipts set cvencode = ? where id = 1", {Variant(vendor)});
  w.OpenReceipt(1);
  // Three rows of the same material differ only in vendor: the exact code, a shortened form that
  // still holds the quote and the percent sign, and the bare first letter. A filter cut off at the
  // quote or reading the percent sign as a wildcard would not list exactly row 300.
  Issue(w, 300, "A01", Variant::Null(), 1, 1, vendor);
  Issue(w, 301, "A01", Variant::Null(), 1, 1, "V'%");
  Issue(w, 302, "A01", Variant::Null(), 1, 1, "V");
  const Outcome out = Run([&] { return w.List(); });
  EXPECT_EQ(ListIds(w), std::vector<int32_t>{300});
  return out;
}

// A list built cleanly, then one whose condition fails: the list stays as it was.
std::function<Outcome(World&)> RejectedWhere(std::string sWhere) {
  // The condition is captured by value because the returned function runs after this call has
  // ended and its parameter is gone.
  return [sWhere](World& w) {
    EXPECT_TRUE(w.List());
    const ListState before = w.Snapshot();
    const Outcome out = Run([&] { return w.List(sWhere); });
    EXPECT_EQ(w.Snapshot(), before) << "the list changed";
    {
      // The seed holds 8 issue rows. The count is read from the table and not from the list, since
      // a deletion in the database would not show in a list that was left unchanged. The inner
      // block drops the query's result before the list is built again.
      auto count = w.db()->QueryNative("select count(*) from recordoutlist", {});
      count->Next();
      EXPECT_EQ(count->GetInt64(0), 8) << "the condition changed the table";
    }
    EXPECT_TRUE(w.List()) << "the next list build fails";
    return out;
  };
}

// Spreading works on the list that List has just opened, and only the spreading is captured as the
// result. When the list cannot be built, a default Outcome is returned and Spread is not called.
Outcome SpreadAfterList(World& w) {
  if (!w.List()) return Outcome{};
  return Run([&] { return w.Spread(); });
}

// The receipt's quantity replaced on the row set the host passes.
std::function<Outcome(World&)> ReceivedByOrder(double quantity, std::function<void(World&)> check) {
  // Changes only the open row set and leaves the stored receipt alone, so a NaN or an infinity
  // needs no place in the database. The check runs after Standard whether that succeeded or not,
  // since it looks at what the items hold then.
  return [quantity, check](World& w) {
    w.rawReceipt()->SetValue("iquantity", quantity);
    const Outcome out = Run([&] { return w.Standard(); });
    check(w);
    return out;
  };
}

// After a clean spreading, the host types `value` into row 1's settled quantity.
std::function<Outcome(World&)> TypedSettledQuantity(double value) {
  return [value](World& w) {
    EXPECT_TRUE(w.List());
    EXPECT_TRUE(w.Spread());
    // The item states are copied before the edit and compared after it, so a refused value must
    // leave both the row and the totals of the items as they were.
    const std::vector<ItemState> items = w.Items();
    // The value is written to the current row and Check works on that row, so the list has to be
    // positioned first.
    w.Seek(1);
    w.SetRowValue("imsquantity", value);
    const Outcome out = Run([&] { return w.Check("imsquantity"); });
    EXPECT_EQ(RowValue(w, 1, "imsquantity"), 6) << "the row does not show its previous value";
    EXPECT_EQ(w.Items(), items);
    return out;
  };
}

Outcome NullReceipt(World& w, const std::function<bool(World&)>& op) {
  // Only the key is given, so the other columns without a default hold Null. The receipt must be
  // opened before the operation runs, because the operation reads the open row set.
  w.Exec("insert into om_receipts (id) values (3)");
  w.OpenReceipt(3);
  return Run([&] { return op(w); });
}

// count items of standard quantity 0, the first of them A01 with `first`.
void AddItems(World& w, int count, double first = 0) {
  // A standard quantity of 0 cannot be short, so thousands of items add no entry to the error
  // list. The first item carries a real code so that a row of the list can be allocated to it.
  for (int i = 0; i < count; ++i) {
    frame::MaterialItemRef item = w.rawVO()->AddItem();
    if (i == 0) item->SetValue("cinvcode", "A01");
    item->SetValue("iquantity", i == 0 ? first : 0.0);
  }
}

// The table of cases, built section by section; each section adds its cases in order.
class CaseTable {
 public:
  // A call operator lets the section functions write each case as add(...). The settings are
  // copied, while the name and the function are moved into the new case.
  void operator()(std::string name, Settings s, std::function<Outcome(World&)> act, Expect expect,
                  bool init = true) {
    cases_.push_back({std::move(name), s, std::move(act), expect, init});
  }
  // Moves the cases out, so the table is used up afterwards; Cases() calls it once, as its last
  // step.
  std::vector<Case> Take() { return std::move(cases_); }

 private:
  std::vector<Case> cases_;
};

// The cases of codes.
void CodeCases(CaseTable& add) {
  // AllowSettle records the shortfall of the seed's D04, which has no issue rows.
  add("codes with quotes, wildcards, brackets and non-ASCII text match only themselves", S(2, 2),
      HostileCodes, Expect{Expect::kTrue, 0, kEntriesOfTheCase});
  add("free items with quotes, wildcards, brackets and non-ASCII text match only themselves", S(2, 2),
      HostileFreeItems, True());
  add("a vendor code with quotes and wildcards lists only its own rows", S(2, 2), HostileVendor, True());
}

// The cases of the host's condition.
void HostConditionCases(CaseTable& add) {
  // False() without a number expects the rejected condition to show in the return value alone: an
  // entry in the error list would fail the case.
  add("an sWhere the database rejects", S(1, 1), RejectedWhere("nosuchcolumn = 1"), False());
  // Were the second statement executed, the table would no longer hold the 8 rows that
  // RejectedWhere counts.
  add("an sWhere that ends the statement", S(1, 1), RejectedWhere("1=1; delete from recordoutlist"), False());
  add("an sWhere that comments out the rest", S(1, 1), RejectedWhere("1=1 --"), False());
  add("an sWhere with an unbalanced quote", S(1, 1), RejectedWhere("cinvcode = N'A01"), False());
  // The counterpart of the rejected conditions: quotes alone must not cause a refusal. The
  // expected ids also fix the order of the list, 2 before 1 before 3.
  add(
      "an sWhere with a quoted code stays a condition", S(1, 1),
      [](World& w) {
        const Outcome out = Run([&] { return w.List("recordoutlist.cinvcode = N'A01'"); });
        EXPECT_EQ(ListIds(w), (std::vector<int32_t>{2, 1, 3}));
        return out;
      },
      True());
}

// The cases of quantities.
void QuantityCases(CaseTable& add) {
  add("a NaN received quantity, by order", S(1, 1),
      ReceivedByOrder(kNaN,
                      [](World& w) {
                        // The order's material list gives item 1 a quantity of 20, which a receipt
                        // of 5 from a line of 10 would turn into 20 * 5 / 10 = 10. Finding 20
                        // shows that the scaling was not applied.
                        EXPECT_EQ(NullToDbl(w.rawVO()->ItemValue(1, "iquantity")), 20)
                            << "rows were rescaled with NaN";
                      }),
      False());
  add("an infinite received quantity, by order", S(1, 1),
      ReceivedByOrder(-kInf,
                      [](World& w) { EXPECT_EQ(NullToDbl(w.rawVO()->ItemValue(1, "iquantity")), 20); }),
      False());
  add("a received quantity of 1e300, by order", S(1, 1),
      ReceivedByOrder(1e300,
                      [](World& w) {
                        // Item 1 needs 20 for a line of 10, or 2 per piece, so 1e300 pieces give
                        // 2e300, still within the range of a double. The result is therefore
                        // accepted although it is huge.
                        EXPECT_EQ(NullToDbl(w.rawVO()->ItemValue(1, "iquantity")),
                                  2e300);  // follows the received quantity
                        EXPECT_EQ(NullToDbl(w.rawVO()->ItemValue(2, "iquantity")),
                                  10);  // keeps the line's quantity
                      }),
      True());
  add(
      "a NaN received quantity, by BOM: rows of NaN are refused when allocated", S(2, 2),
      [](World& w) {
        w.rawReceipt()->SetValue("iquantity", kNaN);
        // Standard accepts the NaN here, unlike the same quantity by order; the refusal is
        // expected one step later, when rows are to be allocated, and must leave each row
        // unticked.
        EXPECT_TRUE(w.Standard()) << "the rows stand as the expander wrote them";
        const Outcome out = SpreadAfterList(w);
        for (int32_t id : ListIds(w)) EXPECT_EQ(RowValue(w, id, "bselected"), 0) << id;
        return out;
      },
      False(errc::kOverflow));
  add(
      "an issue row of infinite quantity is refused, the others are allocated", S(1, 1),
      [](World& w) {
        // The schema refuses an infinity; a database filled by other means may hold one.
        w.Exec("PRAGMA ignore_check_constraints = ON");
        w.Exec("update recordoutlist set iquantity = ? where AutoID = 1", {Variant(kInf)});
        // The constraints are switched on again at once, so only the one update escapes them and
        // the writes of the spreading run under the normal schema.
        w.Exec("PRAGMA ignore_check_constraints = OFF");
        const Outcome out = SpreadAfterList(w);
        EXPECT_EQ(RowValue(w, 1, "bselected"), 0);
        // With row 1 out, row 3 gives its whole 8. Item 1 then stands at 7, because the remaining
        // row of A01 contributes -1, and so stays below its need of 10.
        EXPECT_EQ(RowValue(w, 3, "imsquantity"), 8);
        EXPECT_EQ(NullToDbl(w.rawVO()->ItemValue(1, "isquantity")), 7);
        EXPECT_EQ(NullToDbl(w.rawVO()->ItemValue(2, "isquantity")), 5);
        return out;
      },
      True(errc::kOverflow));
  add(
      "a standard quantity of 1e300 and an amount beyond the range of a double", S(1, 1),
      [](World& w) {
        // A receipt of 10 equals the line's quantity, so the scaling factor is 1 and the standard
        // quantity stays at 1e300.
        w.Exec("update om_receipts set iquantity = 10 where id = 1");
        w.OpenReceipt(1);
        w.Exec("update om_order_materials set iquantity = 1e300 where momaterialsid = 11");
        // Quantity times unit cost is 1e10 * 1e300 = 1e310, beyond the largest double of about
        // 1.8e308, although each factor is finite. Only the amount overflows, so only this row is
        // refused, and item 1 keeps 6 - 1 = 5 from the others.
        w.Exec("update recordoutlist set iquantity = 1e10, iunitcost = 1e300 where AutoID = 3");
        EXPECT_TRUE(w.Standard());
        const Outcome out = SpreadAfterList(w);
        EXPECT_EQ(RowValue(w, 3, "bselected"), 0);
        EXPECT_EQ(NullToDbl(w.rawVO()->ItemValue(1, "isquantity")), 5);
        return out;
      },
      True(errc::kOverflow));
  add(
      "a standard quantity of 1e300 reported short", S(1, 1),
      [](World& w) {
        w.Exec("update om_receipts set iquantity = 10 where id = 1");
        w.OpenReceipt(1);
        w.Exec("update om_order_materials set iquantity = 1e300 where momaterialsid = 11");
        EXPECT_TRUE(w.Standard());
        EXPECT_TRUE(w.List());
        EXPECT_TRUE(w.Spread());
        const Outcome out = Run([&] { return w.Allow(); });
        const auto& entries = w.Errors().Entries();
        EXPECT_EQ(entries.size(), 3u) << "A01, B02 and D04 short";
        if (!entries.empty()) {
          // The double nearest to 1e300 has nonzero digits well before its 24th decimal place when
          // printed exactly. Asking for 24 zeros after the 1 therefore demands a text rounded to
          // significant digits, with grouping and without an exponent.
          EXPECT_NE(entries.front().text.find("1,000,000,000,000,000,000,000,000"), std::string::npos)
              << entries.front().text;
        }
        return out;
      },
      Expect{Expect::kTrue, 0, kEntriesOfTheCase});
  add("NaN typed as a row's settled quantity", S(1, 1), TypedSettledQuantity(kNaN), False(errc::kOverflow));
  add("infinity typed as a row's settled quantity", S(1, 1), TypedSettledQuantity(kInf),
      False(errc::kOverflow));
  // Unlike NaN and infinity, 1e300 is an ordinary finite number, so it is expected to fail a rule
  // with its own message and not to be reported as an overflow.
  add("1e300 typed as a row's settled quantity", S(1, 1), TypedSettledQuantity(1e300),
      False(errc::kEnsureFailed, "Borvan.OM.Tarnwick.00016"));
}

// The cases of Null.
void NullCases(CaseTable& add) {
  // By order a receipt of Nulls is a plain False with no items and no entry, whereas by BOM the
  // same receipt raises an error.
  add(
      "Null in every receipt column, by order", S(1, 1),
      [](World& w) {
        const Outcome out = NullReceipt(w, [](World& x) { return x.Standard(); });
        EXPECT_EQ(w.rawVO()->ItemCount(), 0);
        return out;
      },
      False());
  add(
      "Null in every receipt column, by BOM: the quantity is read without the null-safe conversion", S(2, 2),
      [](World& w) {
        const Outcome out = NullReceipt(w, [](World& x) { return x.Standard(); });
        EXPECT_TRUE(w.rawVO()->HeadValue("cinvcode").IsNull()) << "the header is written before the quantity";
        return out;
      },
      Fails(errc::kInvalidUseOfNull));
  add(
      "Null in every receipt column, manual", S(3, 2),
      [](World& w) {
        const Outcome out = NullReceipt(w, [](World& x) { return x.Standard(); });
        EXPECT_TRUE(w.rawVO()->HeadValue("iquantity").IsNull());
        EXPECT_TRUE(w.rawVO()->HeadValue("dStartDate").IsNull());
        return out;
      },
      True());
  for (int attach : {1, 2}) {
    add(
        "Null in every receipt column, list by " + std::string(attach == 1 ? "order" : "inventory"),
        S(3, attach),
        [](World& w) {
          // With nothing to match on, the list must come out empty and not unrestricted, and
          // spreading an empty list counts as success.
          const Outcome out = NullReceipt(w, [](World& x) { return x.List() && x.Spread(); });
          EXPECT_TRUE(ListIds(w).empty());
          return out;
        },
        True());
  }
  for (int attach : {1, 2}) {
    add(
        "Null in every issue-row column, by " + std::string(attach == 1 ? "order" : "inventory"),
        S(attach, attach),
        [](World& w) {
          // Three rows narrow down which Null matters: 9 holds nothing but its key, 10 matches the
          // receipt's head but has no quantity, and 11 has a quantity of 3 but no code. Row 11 is
          // listed, yet ticking it fails and the tick is taken back.
          w.Exec("insert into recordoutlist (AutoID) values (9)");
          w.Exec(
              "insert into recordoutlist (AutoID, cvouchtype, cbustype, ddate, cvencode, iomodid) values "
              "(10, '11', '委外发料', '2026-02-01', 'V1', 1)");
          w.Exec(
              "insert into recordoutlist (AutoID, cvouchtype, cbustype, ddate, cvencode, iomodid, iquantity) "
              "values (11, '11', '委外发料', '2026-02-01', 'V1', 1, 3)");
          EXPECT_TRUE(w.List());
          const std::vector<int32_t> ids = ListIds(w);
          EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).count(11), 1u);
          EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).count(10), 0u) << "Null quantity listed";
          EXPECT_TRUE(w.Spread());
          w.Seek(11);
          w.SetRowValue("bselected", int32_t{1});
          const Outcome out = Run([&] { return w.Check("bselected"); });
          EXPECT_EQ(RowValue(w, 11, "bselected"), 0);
          return out;
        },
        False(errc::kEnsureFailed, nullptr, "获取存货信息失败！"));
  }
  add(
      "Null typed into a row's tick (an untick) and its settled quantity", S(1, 1),
      [](World& w) {
        EXPECT_TRUE(w.List());
        EXPECT_TRUE(w.Spread());
        w.Seek(1);
        w.SetRowValue("bselected", Variant::Null());
        EXPECT_TRUE(w.Check("bselected"));
        // Item 1 held its full 10, of which row 1 gave 6, so the untick leaves 4. Null is thus
        // handled like 0 in the tick, while in the settled quantity below it is refused with a
        // message.
        EXPECT_EQ(NullToDbl(w.rawVO()->ItemValue(1, "isquantity")), 4);
        w.Seek(3);
        w.SetRowValue("imsquantity", Variant::Null());
        return Run([&] { return w.Check("imsquantity"); });
      },
      False(errc::kEnsureFailed, "Borvan.OM.Tarnwick.00015"));
  add(
      "Null in every field of the standard items", S(3, 2),
      [](World& w) {
        EXPECT_TRUE(w.List());
        for (int i = 0; i < 2; ++i) {
          frame::MaterialItemRef item = w.rawVO()->AddItem();
          for (const char* f :
               {"cinvcode", "cfree2", "iquantity", "isquantity", "ismoney", "momaterialsid"}) {
            item->SetValue(f, Variant::Null());
          }
        }
        // Null quantities are not reported as a shortfall: AllowSettle returns true here, before a
        // row has been ticked.
        EXPECT_TRUE(w.Allow());
        w.Seek(1);
        w.SetRowValue("bselected", int32_t{1});
        // The row's material gets an item of its own and the row is allocated; the fee, which reads the
        // items' amounts as doubles, refuses the Null amounts after the list is committed.
        const Outcome out = Run([&] { return w.Check("bselected"); });
        EXPECT_EQ(w.rawVO()->ItemCount(), 3);
        EXPECT_EQ(RowValue(w, 1, "itemindex"), 3);
        EXPECT_FALSE(w.Snapshot().HasPendingChanges());
        return out;
      },
      False(errc::kInvalidUseOfNull));
  add(
      "a standard item with a Null code", S(2, 2),
      [](World& w) {
        w.Exec("update bom_lines set cinvcode = null where bomlineid = 2");
        const Outcome out = SpreadAfterList(w);
        // The filter must be cleared on the failing path too. One left behind would hide rows from
        // the host and from whatever reads the list next.
        EXPECT_EQ(w.rawList()->Filter(), "");
        return out;
      },
      False());
  add(
      "Null quantities and flags in the order's material list", S(1, 1),
      [](World& w) {
        w.Exec("update om_order_materials set iquantity = null, bFVQty = null where momaterialsid = 12");
        const Outcome out = Run([&] { return w.Standard(); });
        EXPECT_TRUE(w.rawVO()->ItemValue(2, "iquantity").IsNull());
        // Item 1 is still scaled from 20 to 10, so a Null in item 2 affects that item alone, and
        // it stays Null instead of becoming 0.
        EXPECT_EQ(NullToDbl(w.rawVO()->ItemValue(1, "iquantity")), 10);
        return out;
      },
      True());
  add(
      "a Null line quantity: no row is rescaled", S(1, 1),
      [](World& w) {
        w.Exec("update om_order_lines set iquantity = null");
        const Outcome out = Run([&] { return w.Standard(); });
        // There is no line quantity to divide by, so item 1 keeps the 20 it was loaded with and
        // the operation still succeeds.
        EXPECT_EQ(NullToDbl(w.rawVO()->ItemValue(1, "iquantity")), 20);
        return out;
      },
      True());
  add(
      "Null configured-free-item flags count as not configured", S(2, 2),
      [](World& w) {
        w.Exec("update Inventory set bConfigFree2 = null where cinvcode = 'B02'");
        const Outcome out = SpreadAfterList(w);
        EXPECT_EQ(RowValue(w, 5, "itemindex"), 2) << "the blue row is B02's when cfree2 does not count";
        return out;
      },
      True());
  add(
      "a Null mode number", S(1, 1),
      [](World& w) {
        // The mode is set to Null after a successful InitStrategy, so the error shows that the
        // mode is looked up when Standard is called.
        w.rawInfo()->SetSettleMaterialMode(Variant::Null());
        return Run([&] { return w.Standard(); });
      },
      Fails(errc::kNoStrategy));
}

// The cases of quantity decimals.
void DecimalCases(CaseTable& add) {
  add(
      "negative quantity decimals", S(1, 1),
      [](World& w) {
        w.rawInfo()->SetQuantityDecimals(-1);
        const Outcome out = Run([&] { return w.Init(); });
        // A failed initialisation must leave no half-built format behind, and the same object must
        // initialise normally once the decimals are valid again.
        EXPECT_TRUE(w.strategy_->QuantityFormat().empty());
        w.rawInfo()->SetQuantityDecimals(2);
        EXPECT_TRUE(w.Init());
        return out;
      },
      Fails(errc::kInvalidArgument), false);
  add(
      "negative quantity decimals when the strategy is created", S(1, 1),
      [](World& w) {
        // InitStrategy has already succeeded with valid decimals, so this reaches the later point
        // where Standard creates its strategy. The second call shows that the failed attempt was
        // not kept.
        w.rawInfo()->SetQuantityDecimals(-1);
        const Outcome out = Run([&] { return w.Standard(); });
        w.rawInfo()->SetQuantityDecimals(2);
        EXPECT_TRUE(w.Standard()) << "a failed strategy was cached";
        return out;
      },
      Fails(errc::kInvalidArgument));
}

// The cases of sizes.
void SizeCases(CaseTable& add) {
  // 32,767 is the largest signed 16-bit number. This case and the next stand on both sides of that
  // limit, so a change of the counter's width or of the comparison breaks one of them.
  add(
      "32,768 material items in AllowSettle", S(3, 2),
      [](World& w) {
        AddItems(w, 32768);
        return Run([&] { return w.Allow(); });
      },
      False(errc::kOverflow));
  add(
      "32,767 material items in AllowSettle", S(3, 2),
      [](World& w) {
        AddItems(w, 32767);
        return Run([&] { return w.Allow(); });
      },
      True());
  add(
      "32,768 material items when CheckOMOut sums the fee", S(3, 2),
      [](World& w) {
        EXPECT_TRUE(w.List());
        // The first item needs 1 of A01, so row 1 is allocated 1 before the fee is summed over the
        // 32,768 items and overflows. The check afterwards separates the committed allocation from
        // the fee, which stays at 0.
        AddItems(w, 32768, 1);
        w.Seek(1);
        w.SetRowValue("bselected", int32_t{1});
        const Outcome out = Run([&] { return w.Check("bselected"); });
        EXPECT_EQ(RowValue(w, 1, "imsquantity"), 1) << "the allocation before the fee stays committed";
        EXPECT_FALSE(w.Snapshot().HasPendingChanges());
        EXPECT_EQ(w.Fee(), Variant(0.0));
        return out;
      },
      False(errc::kOverflow));
  add(
      "32,768 order materials", S(1, 1),
      [](World& w) {
        // One transaction around the inserts avoids a commit for each of the 32,765 rows, which
        // would slow the case down considerably.
        w.db()->BeginTrans();
        for (int32_t id = 1000; id < 1000 + 32765; ++id) {
          w.Exec(
              "insert into om_order_materials (momaterialsid, iomodid, cinvcode, iquantity) values (?, 1, "
              "'A01', 1)",
              {Variant(id)});
        }
        w.db()->CommitTrans();
        const Outcome out = Run([&] { return w.Standard(); });
        // The 3 seeded materials and the 32,765 added ones make 32,768. All of them are loaded
        // before Standard fails, and item 1 still shows 20 instead of the scaled 10.
        EXPECT_EQ(w.rawVO()->ItemCount(), 32768);
        EXPECT_EQ(NullToDbl(w.rawVO()->ItemValue(1, "iquantity")), 20) << "as loaded";
        EXPECT_TRUE(w.List());
        EXPECT_FALSE(w.Spread());
        return out;
      },
      False());
}

// The cases of mode numbers.
void ModeNumberCases(CaseTable& add) {
  for (int mode : {0, 4, -1}) {
    add(
        "material mode " + std::to_string(mode), S(mode, 1),
        [](World& w) { return Run([&] { return w.Standard(); }); }, Fails(errc::kNoStrategy));
  }
  // Mode 3 is valid for materials but not as an attach mode, which is why the next loop includes 3
  // and the one above leaves it out.
  add(
      "material mode 3", S(3, 1), [](World& w) { return Run([&] { return w.Standard(); }); }, True());
  for (int mode : {0, 3, 4, -1}) {
    add(
        "attach mode " + std::to_string(mode), S(1, mode),
        [](World& w) { return Run([&] { return w.List(); }); }, Fails(errc::kNoStrategy));
  }
  // A number that is not known falls to the reversal side: the list holds rows 8 and 7, with
  // negative settled quantities, and no error is raised.
  for (int mstype : {0, 3, 4, -1}) {
    add(
        "mstype " + std::to_string(mstype) + " follows the rules of a reversal", S(1, 1, mstype),
        [](World& w) {
          if (!w.List()) return Outcome{};
          EXPECT_EQ(ListIds(w), (std::vector<int32_t>{8, 7}));
          EXPECT_TRUE(w.Spread());
          EXPECT_EQ(RowValue(w, 7, "imsquantity"), -5) << "the whole open quantity";
          EXPECT_EQ(RowValue(w, 8, "imsquantity"), -2);
          return Run([&] { return w.Allow(); });
        },
        True());
  }
}

// The cases of closed and empty recordsets.
void ClosedAndEmptyRecordsetCases(CaseTable& add) {
  // Clearing the filter in the error handling fails on a closed list, and that error is passed on.
  add(
      "a closed list, spread", S(1, 1), [](World& w) { return Run([&] { return w.Spread(); }); },
      Fails(errc::kObjectClosed));
  add(
      "a closed list, ticked: the error path cannot cancel it", S(1, 1),
      [](World& w) { return Run([&] { return w.Check("bselected"); }); }, Fails(errc::kObjectClosed));
  add(
      "an empty list", S(1, 2),
      [](World& w) {
        // Attaching by inventory selects rows by vendor, so a vendor without issue rows gives a
        // list that is open but empty, in contrast to the closed list of the cases above.
        w.Exec("update om_receipts set cvencode = 'NOBODY'");
        w.OpenReceipt(1);
        EXPECT_TRUE(w.List());
        const Outcome out = Run([&] { return w.Spread(); });
        for (const ItemState& item : w.Items()) EXPECT_EQ(item.isquantity, Variant(0.0));
        EXPECT_TRUE(w.Fee().IsNull()) << "the fee is written only by an allocation";
        return out;
      },
      True());
  add(
      "an empty list, ticked", S(1, 2),
      [](World& w) {
        w.Exec("update om_receipts set cvencode = 'NOBODY'");
        w.OpenReceipt(1);
        EXPECT_TRUE(w.List());
        // The list is open, so the error handling can do its work and the missing row is recorded
        // with a False; on a closed list the same tick passes an error on.
        return Run([&] { return w.Check("bselected"); });
      },
      False(errc::kNoCurrentRecord));
  // By order, a closed or empty receipt gives a plain False. By BOM, and when listing by
  // inventory, the recordset's own error is passed on, so callers must handle both ways of
  // failing.
  add(
      "a closed receipt row set, by order", S(1, 1),
      [](World& w) {
        w.rawReceipt()->Close();
        return Run([&] { return w.Standard(); });
      },
      False());
  add(
      "a closed receipt row set, by BOM", S(2, 2),
      [](World& w) {
        w.rawReceipt()->Close();
        return Run([&] { return w.Standard(); });
      },
      Fails(errc::kObjectClosed));
  add(
      "a closed receipt row set, list by inventory", S(2, 2),
      [](World& w) {
        w.rawReceipt()->Close();
        return Run([&] { return w.List(); });
      },
      Fails(errc::kObjectClosed));
  add(
      "an empty receipt row set, by order", S(1, 1),
      [](World& w) {
        w.OpenReceipt(99);
        return Run([&] { return w.Standard(); });
      },
      False());
  add(
      "an empty receipt row set, list by inventory", S(2, 2),
      [](World& w) {
        w.OpenReceipt(99);
        return Run([&] { return w.List(); });
      },
      Fails(errc::kNoCurrentRecord));
  add(
      "a list without the working columns", S(1, 1),
      [](World& w) {
        // Opens another table in the place of the list, so the recordset is valid and has rows but
        // lacks columns that Spread and Check need.
        w.omOutRS_->Open("select * from om_receipts", *w.db(), data::CursorType::Static,
                         data::LockType::BatchOptimistic);
        EXPECT_FALSE(w.Spread());
        return Run([&] { return w.Check("bselected"); });
      },
      False(errc::kItemNotFound));
}

// The cases of the wrong kind of object.
void WrongObjectCases(CaseTable& add) {
  add(
      "an info object without the system-information interface", S(1, 1),
      [](World& w) {
        // An ErrorList is a real object that can be held by the same reference type, so the call
        // compiles and the mismatch can only be found when InitStrategy asks for the interface.
        automation::ObjectRef wrong = std::make_shared<suite::ErrorList>();
        return Run([&] { return w.strategy_->InitStrategy(wrong, w.login_, w.conn_); });
      },
      Fails(errc::kTypeMismatch), false);
  add(
      "no info object", S(1, 1),
      [](World& w) {
        automation::ObjectRef none;
        return Run([&] { return w.strategy_->InitStrategy(none, w.login_, w.conn_); });
      },
      Fails(errc::kObjectNotSet), false);
  add(
      "no login", S(1, 1),
      [](World& w) {
        frame::LoginContextRef none;
        // InitStrategy accepts a missing login; the error comes with the first operation that
        // needs it.
        EXPECT_TRUE(w.strategy_->InitStrategy(w.info_, none, w.conn_));
        return Run([&] { return w.Standard(); });
      },
      Fails(errc::kNotInitialised), false);
  add(
      "no connection for the list", S(1, 1),
      [](World& w) {
        data::ConnectionRef none;
        // Calls the strategy directly so that an empty connection can be put in the place of the
        // World's own.
        return Run([&] { return w.strategy_->GetOMOutListForSettle(none, w.omInRS_, w.omOutRS_, 1); });
      },
      False());
  add(
      "no value object", S(1, 1),
      [](World& w) {
        EXPECT_TRUE(w.List());
        // The list is built first, so the missing value object is the only fault. Each operation
        // must return False, with the last one's error recorded.
        w.vo_.reset();
        EXPECT_FALSE(w.Spread());
        EXPECT_FALSE(w.Standard());
        return Run([&] { return w.Allow(); });
      },
      False(errc::kObjectNotSet));
  add(
      "no error list", S(1, 1),
      [](World& w) {
        EXPECT_TRUE(w.List());
        // With no list to record in, an error can only be passed on to the caller, which is why
        // these calls are expected to throw where others return False.
        w.errs_.reset();
        EXPECT_EQ(Run([&] { return w.Check("bselected"); }).number, errc::kObjectNotSet);
        return Run([&] { return w.Allow(); });
      },
      Fails(errc::kObjectNotSet));
}

// Sections run in the order they are called here, which is also the order of the cases in the
// test's output.
std::vector<Case> Cases() {
  CaseTable add;
  CodeCases(add);
  HostConditionCases(add);
  QuantityCases(add);
  NullCases(add);
  DecimalCases(add);
  SizeCases(add);
  ModeNumberCases(add);
  ClosedAndEmptyRecordsetCases(add);
  WrongObjectCases(add);
  return add.Take();
}

class HostileInput : public ::testing::Test {
 protected:
  // Runs before the test body creates its first World, so the component classes are registered by
  // the time a case needs them.
  void SetUp() override { settle::RegisterComponentClasses(); }
};

TEST_F(HostileInput, GivesItsResultOrAClearErrorAndLosesNothing) {
  const std::vector<Case> cases = Cases();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new World and a fresh seed, so changed rows, closed recordsets and reset
    // objects do not reach the next case.
    World w(c.settings);
    w.Seed();
    if (c.init) {
      // A failed ASSERT leaves the whole test body, so the remaining cases would not run; the
      // EXPECT checks below let the table go on.
      ASSERT_TRUE(w.Init());
    }
    Outcome out;
    try {
      out = c.act(w);
    } catch (const automation::Error& e) {
      ADD_FAILURE() << "the case itself failed: " << e.description();
      // Without an Outcome there is nothing to compare, so the checks below are skipped and the
      // next case starts.
      continue;
    }
    const std::vector<suite::ErrorList::Entry>& entries = w.Errors().Entries();
    // Starts as the description of a thrown error and is replaced below by the last entry's
    // description when a recorded number is expected. The checks on key and text therefore serve
    // both ways of reporting.
    std::string carried = out.description;
    switch (c.expect.kind) {
      case Expect::kTrue:
      case Expect::kFalse:
        EXPECT_FALSE(out.threw) << out.description;
        EXPECT_EQ(out.value, c.expect.kind == Expect::kTrue);
        break;
      case Expect::kError:
        EXPECT_TRUE(out.threw) << "no error";
        EXPECT_EQ(out.number, c.expect.error) << out.description;
        EXPECT_FALSE(out.description.empty()) << "an error without a description";
        break;
    }
    // Only the last entry is compared, so a case in which several rows are refused may record more
    // than one.
    if (c.expect.recorded != 0 && c.expect.recorded != kEntriesOfTheCase) {
      ASSERT_FALSE(entries.empty()) << "nothing recorded";
      EXPECT_EQ(entries.back().kind, suite::ErrorList::Kind::Runtime);
      EXPECT_EQ(entries.back().number, c.expect.recorded) << entries.back().text;
      carried = entries.back().description;
    } else if (c.expect.recorded == 0 && c.expect.kind != Expect::kError) {
      // Each unexpected entry becomes a failure of its own, so its text shows up in the report.
      for (const auto& e : entries) ADD_FAILURE() << "recorded: " << e.text;
    }
    if (c.expect.key) {
      // A key demands the complete message, while a text below only has to occur in it.
      EXPECT_EQ(carried, frame::GetText(c.expect.key));
    }
    if (c.expect.text) {
      EXPECT_NE(carried.find(c.expect.text), std::string::npos) << carried;
    }
    // Checked after errors and refusals as well as after successes, since an operation that is
    // broken off must clean up and keep the totals consistent too.
    EXPECT_EQ(w.TempTables(), 0) << "a temporary table is left";
    EXPECT_EQ(w.TotalsMismatch(), "");
  }
  std::cout << "[ hostile inputs ] " << cases.size() << " cases\n";
  RecordProperty("cases", static_cast<int>(cases.size()));
}

}  // namespace
}  // namespace tarnwick::reliability

// Writing a receipt's result: the re-checks inside the write unit, the stored decimals, and a release
// that gives back exactly what was there.
#include <gtest/gtest.h>

#include <charconv>
#include <string>

#include "host/JournalFixture.h"
#include "host/journal/SettlementJournal.h"
#include "platform/automation/Variant.h"
#include "platform/data/Connection.h"

namespace tarnwick::host {
namespace {

using automation::Variant;
using test_support::Backend;

// A stored value as SQLite's quote() writes it, on either engine: NULL, an integer, a real with its
// shortest exact digits (always with a point or an exponent), a text as it is.
std::string Quoted(const data::ResultReader& r, int column) {
  using Storage = data::ResultReader::Storage;
  if (r.IsNull(column)) return "NULL";
  switch (r.StorageOf(column)) {
    case Storage::Integer:
      return std::to_string(r.GetInt64(column));
    case Storage::Real: {
      char digits[32];
      std::string text(digits, std::to_chars(digits, digits + sizeof digits, r.GetDouble(column)).ptr);
      if (text.find_first_of(".e") == std::string::npos) text += ".0";
      return text;
    }
    default:
      return std::string(r.GetText(column));
  }
}

class Journal : public JournalFixture {
 protected:
  std::optional<Refusal> Persist(const ReceiptResult& result) {
    return PersistSettlement(*conn, {&result, {1, 1, 3, 2}, "alice", Lang::EnUS});
  }

  // Every value the journal writes or changes, as text.
  std::string State() {
    std::string s;
    for (const char* sql :
         {"SELECT AutoID, isquantity FROM recordoutlist ORDER BY 1",
          "SELECT id, iMaterialFee FROM om_receipts", "SELECT count(*), '' FROM settlements",
          "SELECT count(*), '' FROM settlement_headers"}) {
      auto r = conn->QueryNative(sql, {});
      while (r->Next()) s += Quoted(*r, 0) + "=" + Quoted(*r, 1) + ";";
    }
    return s;
  }
};

TEST_P(Journal, ASettlementIsStoredAtTheJournalsDecimalsAndItsReleaseGivesBackNull) {
  // 0.1 + 0.2 and the amount 2.5 * 0.3 as doubles carry binary residue.
  const double q = 0.1 + 0.2;
  ASSERT_FALSE(Persist(Result(false, {{1, 1, "M-1", q, 2.5 * q}}, 2.5 * q + 1e-12)));
  EXPECT_EQ(State(), "1=0.3;2=8.0;7=0.75;1=;1=;");
  const auto header = LatestHeader(*conn, 7);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->operatorName, "alice");
  EXPECT_EQ(header->options.period, 3);
  EXPECT_TRUE(HoldsSettlement(*conn, 7));
  EXPECT_EQ(HeldByReceipt(*conn, 7).at(1).quantity, 0.3);

  // The release, computed the other way round, still lands on exactly Null.
  ASSERT_FALSE(Persist(Result(true, {{1, 1, "M-1", -0.3, -0.75}}, -0.75)));
  EXPECT_EQ(State(), "1=NULL;2=8.0;7=NULL;2=;2=;");
  EXPECT_FALSE(HoldsSettlement(*conn, 7));
}

TEST_P(Journal, ARefusedWriteSaysWhyAndWritesNothing) {
  struct Case {
    const char* name;
    ReceiptResult result;
    RefusalKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"beyond the issued quantity", Result(false, {{1, 1, "M-1", 4, 10}, {2, 1, "M-1", 2.5, 6.25}}, 16.25),
       RefusalKind::kRowOutOfBounds,
       "settling 2.500000 of issue row 2 would bring it to 10.500000, beyond its issued quantity 10.000000"},
      {"a release of what the receipt does not hold", Result(true, {{1, 1, "M-1", -1, -2.5}}, -2.5),
       RefusalKind::kNothingHeld, "receipt 7 holds no settlement to reverse"},
      {"an issue row that is gone", Result(false, {{1, 1, "M-1", 1, 2.5}, {9, 1, "M-1", 1, 2.5}}, 5),
       RefusalKind::kIssueRowGone, "issue row 9, which receipt 7 holds, no longer exists"},
  };
  const std::string before = State();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refusal = Persist(c.result);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, c.kind);
    EXPECT_NE(refusal->text.find(c.text), std::string::npos) << refusal->text;
    EXPECT_EQ(State(), before);
    EXPECT_FALSE(conn->InTransaction());
  }
}

TEST_P(Journal, TheWriteUnitRechecksWhatTheResultWasBuiltOn) {
  const ReceiptResult settle = Result(false, {{1, 1, "M-1", 4, 10}}, 10);
  ASSERT_FALSE(Persist(settle));
  std::string after = State();

  // Built before the first was written (two operators on the same receipt): refused as a whole.
  auto twice = Persist(settle);
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->kind, RefusalKind::kAlreadySettled);
  EXPECT_NE(twice->text.find("receipt 7 is already settled"), std::string::npos) << twice->text;
  EXPECT_EQ(State(), after);

  // A release of more than the receipt holds of a row.
  auto more = Persist(Result(true, {{1, 1, "M-1", -5, -12.5}}, -12.5));
  ASSERT_TRUE(more);
  EXPECT_NE(more->text.find("would release 5.000000 from issue row 1, but the receipt holds only 4.000000"),
            std::string::npos)
      << more->text;

  // The receipt deleted meanwhile.
  conn->ExecuteNative("DELETE FROM om_receipts WHERE id = 7", {});
  after = State();
  auto gone = Persist(Result(true, {{1, 1, "M-1", -4, -10}}, -10));
  ASSERT_TRUE(gone);
  EXPECT_NE(gone->text.find("receipt 7 no longer exists"), std::string::npos) << gone->text;
  EXPECT_EQ(State(), after);
}

// A row beyond its issued quantity names another session only when the row's settled quantity is not
// the one the result was built on (the fault: every such refusal named one, also when the result
// itself went beyond the row).
TEST_P(Journal, ARowBeyondItsIssuedQuantityNamesAnotherSessionOnlyWhenTheRowChanged) {
  struct Case {
    const char* name;
    std::vector<Variant> builtOn;  // per row of the result
    bool namesAnother;
    const char* text;
  };
  const Case cases[] = {
      {"built on the row as it stands",
       {Variant(8.0)},
       false,
       "receipt 7: settling 2.500000 of issue row 2 would bring it to 10.500000, beyond its issued quantity "
       "10.000000; nothing was saved"},
      {"not known",
       {},
       false,
       "receipt 7: settling 2.500000 of issue row 2 would bring it to 10.500000, beyond its issued quantity "
       "10.000000; nothing was saved"},
      {"built on a row settled meanwhile",
       {Variant(7.0)},
       true,
       "receipt 7: another session settled issue row 2 meanwhile (from 7.000000 to 8.000000); settling "
       "2.500000 would bring it to 10.500000, beyond its issued quantity 10.000000; nothing was saved"},
      {"built on a row with none settled",
       {Variant::Null()},
       true,
       "another session settled issue row 2 meanwhile (from 0.000000 to 8.000000)"},
  };
  const std::string before = State();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceiptResult result = Result(false, {{2, 1, "M-1", 2.5, 6.25}}, 6.25);
    result.rowsBuiltOn = c.builtOn;
    const auto refusal = Persist(result);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, RefusalKind::kRowOutOfBounds);
    EXPECT_NE(refusal->text.find(c.text), std::string::npos) << refusal->text;
    EXPECT_EQ(refusal->text.find("another session") != std::string::npos, c.namesAnother) << refusal->text;
    EXPECT_EQ(State(), before);
  }
}

// A fee held near the end of the range of numbers: the settlement's fee added to it is refused, not
// written as an infinity.
TEST_P(Journal, AFeeThatWouldLeaveTheRangeOfNumbersIsRefused) {
  conn->ExecuteNative("UPDATE om_receipts SET iMaterialFee = 1.7e308 WHERE id = 7", {});
  const std::string before = State();
  const auto refusal = Persist(Result(false, {{1, 1, "M-1", 4, 1e308}}, 1e308));
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->kind, RefusalKind::kFeeOutOfRange);
  EXPECT_NE(refusal->text.find("om_receipts row 7, column iMaterialFee"), std::string::npos) << refusal->text;
  EXPECT_EQ(State(), before);
  // Within the range it is written.
  EXPECT_FALSE(Persist(Result(false, {{1, 1, "M-1", 4, 1e306}}, 1e306)));
}

// The issue rows of a write are read in batches: every row of a receipt with more rows than one batch
// takes, whatever its place, is written and checked.
TEST_P(Journal, EveryRowOfAWriteOfManyRowsIsReadAndChecked) {
  for (int id = 100; id < 700; ++id) {
    conn->ExecuteNative(
        "INSERT INTO recordoutlist (AutoID, cvouchtype, cinvcode, iquantity, isquantity, iunitcost) "
        "VALUES (?, '11', 'M-2', 2, NULL, 1)",
        {Variant(id)});
  }
  auto rows = [](int count, int gone, double quantity = 1.5) {
    std::vector<RowResult> list;
    for (int i = 0; i < count; ++i)
      list.push_back({i == gone ? 5000 : 100 + i, 1, "M-2", quantity, quantity});
    return list;
  };
  for (const int count : {9, 256, 257, 600}) {
    SCOPED_TRACE(count);
    // A row missing in the last batch refuses the whole write.
    const auto refusal = Persist(Result(false, rows(count, count - 1), 1.5 * count));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, RefusalKind::kIssueRowGone);
    ASSERT_FALSE(Persist(Result(false, rows(count, -1), 1.5 * count)));
    auto r = conn->QueryNative(
        "SELECT count(*), sum(isquantity) FROM recordoutlist WHERE cinvcode = 'M-2' AND "
        "isquantity IS NOT NULL",
        {});
    ASSERT_TRUE(r->Next());
    EXPECT_EQ(r->GetInt64(0), count);
    EXPECT_EQ(r->GetDouble(1), 1.5 * count);
    r.reset();
    ASSERT_FALSE(Persist(Result(true, rows(count, -1, -1.5), -1.5 * count)).has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, Journal, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         test_support::BackendParamName());

}  // namespace
}  // namespace tarnwick::host

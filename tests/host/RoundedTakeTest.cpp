// A take rounded at the quantity decimals never passes the row's bound. The fault: at no decimals an
// issue row issued 10 and settled 7.5 (2.5 open) was given 3, and the write's re-check then refused the
// receipt for ever, naming another session that was never there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/DatabaseSchema.h"
#include "host/Receipts.h"
#include "host/RunFixture.h"
#include "host/journal/SettlementJournal.h"

namespace tarnwick::host {
namespace {

using automation::Variant;
using test_support::Backend;

class RoundedTake : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db = std::make_unique<test_support::TestDatabase>(GetParam());
    conn = db->Open();
    host::CreateDatabaseSchema(*conn);
    for (const char* sql : {
             "INSERT INTO periods (iperiod, dbegin, dend) VALUES (3, '2026-03-01', '2026-03-31')",
             "INSERT INTO Inventory (cinvcode) VALUES ('A01')",
             "INSERT INTO bom_lines (bomlineid, parent_cinvcode, cinvcode, qty_per, scrap_rate, dvalid_from) "
             "VALUES (1, 'P1', 'A01', 1, 0, '2026-01-01')",
             "INSERT INTO recordoutlist (AutoID, cvouchtype, cbustype, ddate, cvencode, cinvcode, iquantity, "
             "isquantity, iunitcost) VALUES (27, '11', '委外发料', '2026-01-05', 'V1', 'A01', 10, 7.5, 2), "
             "(28, '11', '委外发料', '2026-01-20', 'V1', 'A01', 5, NULL, 2)",
             "INSERT INTO om_receipts (id, ccode, ddate, cvencode, cinvcode, iquantity) "
             "VALUES (1, 'R001', '2026-03-10', 'V1', 'P1', 5)",
         }) {
      conn->ExecuteNative(sql, {});
    }
  }

  // Applies the receipt by BOM and by inventory at no quantity decimals.
  std::string Run(bool reverse) {
    RunRequest request = Apply();
    request.reverse = reverse;
    request.settings.materialsMode = 2;
    request.settings.attachMode = 2;
    request.settings.period = 3;
    request.settings.quantityDecimals = 0;
    SettlementRun run(conn, request, 1);
    return Said(run.Settle(ReadReceipt(*conn, 1)));
  }

  std::string Settled() {
    std::string s;
    auto r = conn->QueryNative("SELECT AutoID, isquantity FROM recordoutlist ORDER BY 1", {});
    while (r->Next())
      s += std::to_string(r->GetInt64(0)) + "=" + (r->IsNull(1) ? "Null" : Digits(r->GetDouble(1))) + " ";
    return s;
  }

  static std::string Digits(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", x);
    return text;
  }

  std::unique_ptr<test_support::TestDatabase> db;
  data::ConnectionRef conn;
};

TEST_P(RoundedTake, ARowWhoseOpenQuantityRoundsUpTakesExactlyWhatIsOpen) {
  const std::string settled = Run(false);
  // Row 27 takes its exact 2.5; the item still needs 5 - 3 (rounded) = 2 of row 28.
  EXPECT_EQ(settled, "applied 1 27=2.500000 28=2.000000") << settled;
  EXPECT_EQ(Settled(), "27=10 28=2 ");
  EXPECT_EQ(HeldByReceipt(*conn, 1).at(27).quantity, 2.5);
  EXPECT_EQ(HeldByReceipt(*conn, 1).at(27).amount, 5);

  // The release gives back exactly what the receipt holds, 2.5 where its rounding would give 3.
  const std::string released = Run(true);
  EXPECT_TRUE(Applied(released)) << released;
  EXPECT_EQ(Settled(), "27=7.5 28=Null ");
}

INSTANTIATE_TEST_SUITE_P(Backends, RoundedTake, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         test_support::BackendParamName());

}  // namespace
}  // namespace tarnwick::host

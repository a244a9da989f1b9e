// A journal on either engine for the tests of the write: the host's schema, two issue rows and the
// receipt they are settled for, and a result of the receipt built from rows.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/TestDatabase.h"
#include "host/DatabaseSchema.h"
#include "host/ReceiptResult.h"
#include "suite/Schema.h"

namespace tarnwick::host {

class JournalFixture : public ::testing::TestWithParam<test_support::Backend> {
 protected:
  JournalFixture() : db(GetParam()), conn(db.Open(suite::SchemaNames())) {
    CreateDatabaseSchema(*conn);
    // Row 1: 10 issued, nothing settled yet (Null). Row 2: 10 issued, 8 settled before the journal.
    conn->ExecuteNative(
        "INSERT INTO recordoutlist (AutoID, cvouchtype, cinvcode, iquantity, isquantity, iunitcost) VALUES "
        "(1, '11', 'M-1', 10, NULL, 2.5), (2, '11', 'M-1', 10, 8, 2.5)",
        {});
    conn->ExecuteNative("INSERT INTO om_receipts (id, ccode, iquantity) VALUES (7, 'R-7', 5)", {});
  }

  // An admissible result of receipt 7 with the rows and the material fee.
  static ReceiptResult Result(bool reverse, std::vector<RowResult> rows, double fee) {
    ReceiptResult r;
    r.id = 7;
    r.reverse = reverse;
    r.standardOk = r.listOk = r.spreadOk = r.allowOk = true;
    r.rows = std::move(rows);
    r.materialFee = fee;
    return r;
  }

  test_support::TestDatabase db;
  data::ConnectionRef conn;
};

}  // namespace tarnwick::host

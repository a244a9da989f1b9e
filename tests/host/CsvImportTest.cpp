// The import refuses an issue row's quantity with more decimals than the journal stores (six), named by
// file, line and column: 47.9999996 would be settled as 48, beyond itself. Other numbers keep theirs.
#include <gtest/gtest.h>

#include <string>

#include "host/CsvImport.h"
#include "host/UsageError.h"
#include "platform/data/SqliteConnection.h"
#include "suite/Schema.h"

namespace tarnwick::host {
namespace {

TEST(CsvImport, AnIssueRowsQuantityWithMoreThanSixDecimalsIsRefusedByLineAndColumn) {
  struct Case {
    const char* table;
    const char* csv;
    const char* error;  // nullptr: imported
  };
  const Case cases[] = {
      {"recordoutlist", "AutoID,iquantity\n1,10\n2,47.9999996\n",
       "issues.csv:3: column iquantity: '47.9999996' has more than 6 decimals (it would be stored as "
       "48.000000)"},
      {"recordoutlist", "AutoID,isquantity\n1,3.0000001\n",
       "issues.csv:2: column isquantity: '3.0000001' has more than 6 decimals"},
      {"recordoutlist", "AutoID,iquantity\n1,1e-7\n",
       "issues.csv:2: column iquantity: '1e-7' has more than 6"},
      {"recordoutlist", "AutoID,iquantity\n1,-0.0000005\n",
       "issues.csv:2: column iquantity: '-0.0000005' has"},
      // Six decimals, binary residue of a sum and numbers that are no quantity of an issue row pass.
      {"recordoutlist", "AutoID,iquantity,isquantity\n1,47.999999,0.30000000000000004\n2,1e20,-12.5\n",
       nullptr},
      {"recordoutlist", "AutoID,iquantity,iunitcost\n1,10,2.123456789\n", nullptr},
      {"bom_lines", "bomlineid,parent_cinvcode,cinvcode,qty_per\n1,P,M,0.3333333333\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    auto conn = data::SqliteConnection::Open(":memory:");
    suite::CreateSchema(*conn);
    try {
      ImportCsv(*conn, c.table, "issues.csv", c.csv);
      EXPECT_EQ(c.error, nullptr) << "imported";
    } catch (const UsageError& e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
      auto r = conn->QueryNative(std::string("SELECT count(*) FROM ") + c.table, {});
      ASSERT_TRUE(r->Next());
      EXPECT_EQ(r->GetInt64(0), 0) << "a refused import leaves no row";
    }
  }
}

}  // namespace
}  // namespace tarnwick::host

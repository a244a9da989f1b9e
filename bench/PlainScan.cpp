#include "bench/PlainScan.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "bench/BenchData.h"

namespace tarnwick::bench {
namespace {

// The conditions of the list for the generated vendor: its voucher and business types, the cut-off at
// the end of period 12, an open quantity, the vendor.
constexpr const char* kConditions =
    " from recordoutlist where cvouchtype = '11' and cbustype in ('委外发料', '委外盘点补差', '委外倒冲') "
    "and ddate <= '2026-12-31' and abs(iquantity) > abs(ifnull(isquantity, 0)) and cvencode = 'V001' ";

const std::string kScan =
    std::string(
        "select 0 as bselected, case when iquantity >= 0 then 0 else 1 end as bnegative, "
        "iquantity - ifnull(isquantity, 0) as ineedmsquantity, "
        "abs(iquantity - ifnull(isquantity, 0)) as iabsneedmsquantity, "
        "(iquantity - ifnull(isquantity, 0)) * ifnull(iunitcost, 0) as ineedmsprice, "
        "0.0 as imsquantity, 0.0 as imsprice, null as itemindex, *") +
    kConditions + "order by bnegative desc, ddate, iabsneedmsquantity desc, AutoID";

// One sort: the list's rows and the receipt's BOM lines in one stream, partitioned by material (code and
// free item 1, Null equal to Null as in spreading's search) and in list order, each BOM line first in its
// partition, so that each row finds its material's standard in the partition's first row and the open
// quantities before it in a running sum. A row takes all of its open quantity when negative, else what
// its material still needs, at most its open quantity; rows of no BOM line take nothing.
const std::string kAllocate =
    std::string(
        "with rows as (select AutoID, cinvcode, cfree1, ddate, case when iquantity >= 0 then 0 else 1 end "
        "as bnegative, iquantity - ifnull(isquantity, 0) as need, ifnull(iunitcost, 0) as cost, null as "
        "standard") +
    kConditions +
    "union all select null, b.cinvcode, b.cfree1, '', 2, 0, 0, b.qty_per * r.iquantity * (1 + "
    "ifnull(b.scrap_rate, 0)) from om_receipts r join bom_lines b on b.parent_cinvcode = r.cinvcode where "
    "r.id = ?), "
    "ordered as (select AutoID, need, cost, first_value(standard) over w as standard, sum(need) over (w "
    "rows between unbounded preceding and 1 preceding) as before from rows window w as (partition by "
    "cinvcode, cfree1 order by bnegative desc, ddate, abs(need) desc, AutoID)), "
    "taken as (select AutoID, cost, round(case when need < 0 then need else max(0, min(need, standard - "
    "before)) end, 2) as q from ordered where AutoID is not null) "
    "select AutoID, q, round(q * cost, 2) from taken where q <> 0";

void Check(sqlite3* db, int rc, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

}  // namespace

PlainScan::PlainScan(const std::filesystem::path& database) {
  Check(db_,
        sqlite3_open_v2(database.string().c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr),
        "open");
  Check(db_, sqlite3_prepare_v2(db_, kScan.c_str(), -1, &scan_, nullptr), "prepare the scan");
  Check(db_, sqlite3_prepare_v2(db_, kAllocate.c_str(), -1, &allocate_, nullptr), "prepare the allocation");
}

PlainScan::~PlainScan() {
  sqlite3_finalize(scan_);
  sqlite3_finalize(allocate_);
  sqlite3_close(db_);
}

void PlainScan::ScanList(ScannedRows& rows) {
  rows.cells.clear();
  rows.texts.clear();
  rows.columns = sqlite3_column_count(scan_);
  int rc = 0;
  while ((rc = sqlite3_step(scan_)) == SQLITE_ROW) {
    for (int c = 0; c < rows.columns; ++c) {
      ScannedRows::Value v;
      v.integer = 0;
      v.type = static_cast<uint8_t>(sqlite3_column_type(scan_, c));
      switch (v.type) {
        case SQLITE_INTEGER:
          v.integer = sqlite3_column_int64(scan_, c);
          break;
        case SQLITE_FLOAT:
          v.real = sqlite3_column_double(scan_, c);
          break;
        case SQLITE_NULL:
          break;
        default: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(scan_, c));
          v.length = static_cast<uint32_t>(sqlite3_column_bytes(scan_, c));
          v.text = rows.texts.size();
          rows.texts.append(text, v.length);
        }
      }
      rows.cells.push_back(v);
    }
  }
  sqlite3_reset(scan_);
  Check(db_, rc, "scan");
}

void PlainScan::SetAllocation(SetAllocationResult& result) {
  result.autoId.clear();
  result.quantity.clear();
  result.amount.clear();
  result.fee = 0;
  Check(db_, sqlite3_bind_int(allocate_, 1, kReceiptId), "bind");
  int rc = 0;
  while ((rc = sqlite3_step(allocate_)) == SQLITE_ROW) {
    result.autoId.push_back(sqlite3_column_int(allocate_, 0));
    result.quantity.push_back(sqlite3_column_double(allocate_, 1));
    const double amount = sqlite3_column_double(allocate_, 2);
    result.amount.push_back(amount);
    result.fee += amount;
  }
  sqlite3_reset(allocate_);
  Check(db_, rc, "allocate");
}

}  // namespace tarnwick::bench

// MaterialLedger: what each subcontractor still holds of the materials issued to it, and since when.
// The rows: ReadBalance. The lines: BalanceLine and BalanceSums.
// Numbers:
// - the engine sums each line (one GROUP BY);
// - the sums are rounded to the journal's stored decimals, so that both engines, which may add in
//   another order, give the same lines;
// - the totals per vendor and for all are the sums of the lines, rounded the same way.
// Thread-safety: as the connection.
// Errors: a database error passes to the caller.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/FreeItems.h"
#include "platform/data/Connection.h"

namespace tarnwick::host::reports {

// The age buckets, in days at the as-of date: 0-30, 31-60, 61-90, 91+.
inline constexpr std::array<const char*, 4> kAgeBuckets = {"0-30", "31-60", "61-90", "91+"};

struct BalanceFilter {
  std::string vendor;    // "" : every vendor
  std::string cinvcode;  // "" : every material
  std::string asOf;      // YYYY-MM-DD; REQUIRES: a valid date
};

// The sums of a line (or a total):
// - issued: the sum of the positive issued quantities;
// - returned: the sum of the returns, as a positive number;
// - settled: the net settled quantity;
// - open = issued - returned - settled, and open_value;
// - the open quantity by the row's age in days at the as-of date, in the buckets 0-30, 31-60, 61-90 and
//   91+, and the open value by the same buckets.
// A row settled beyond its issued quantity (more than it holds, or on the other side of 0: old or
// hostile data) is counted in its line as it stands. The line says how many such rows it has; nothing
// is left out.
struct BalanceSums {
  double issued = 0, returned = 0, settled = 0, open = 0, openValue = 0;
  std::array<double, 4> aging{};       // open quantity by kAgeBuckets
  std::array<double, 4> agingValue{};  // open value by kAgeBuckets
  int64_t rows = 0;                    // issue rows counted
  int64_t overSettled = 0;             // of them, settled beyond their issued quantity
};

// A line: one per vendor, material code and the free items the material is configured with
// (Inventory.bConfigFreeN not 0).
// - A Null item and an empty one are the same item.
// - An item the material is not configured with is not told apart.
struct BalanceLine {
  std::optional<std::string> vendor;  // Null where the rows have no vendor
  std::string cinvcode;
  // The configured free items' values; none where the material is not configured with the item or the
  // rows leave it empty.
  FreeTexts cfree;
  BalanceSums sums;
};

struct VendorTotal {
  std::optional<std::string> vendor;
  BalanceSums sums;
};

struct Balance {
  std::string asOf;
  std::vector<BalanceLine> lines;    // by vendor (none first), code, free items
  std::vector<VendorTotal> vendors;  // in the order of the lines
  BalanceSums total;
};

// The balance of the issue rows a settlement list can take, dated on or before the as-of date
// (ListableIssueRows.h: voucher type 11 and the three outsourcing business types).
// - A row's open quantity is its issued quantity less its settled quantity (isquantity, Null as 0).
// - A return row (a negative issued quantity) has a negative open quantity: it lowers what the
//   subcontractor holds.
// - A row's open value is the open quantity at the row's unit cost (Null as 0), as the list values a
//   row's need.
Balance ReadBalance(data::Connection& conn, const BalanceFilter& filter);

// A receipt that holds part of an issue row, by the journal's net.
struct SettlingReceipt {
  int64_t receipt = 0;
  std::string ccode;
  double quantity = 0;
};

// One issue row of the balance, for the look down from a line.
struct BalanceRow {
  int32_t autoId = 0;
  std::string ccode, ddate, cbustype;
  std::optional<std::string> vendor;
  std::string cinvcode;
  // The row's own values, none where Null or empty.
  FreeTexts cfree;
  // The free items of the row's line: its values of the items the material is configured with.
  FreeTexts lineFree;
  double iquantity = 0, isquantity = 0, iunitcost = 0, open = 0, openValue = 0;
  int32_t age = 0;     // days at the as-of date
  int32_t bucket = 0;  // index into kAgeBuckets
  bool overSettled = false;
  std::vector<SettlingReceipt> receipts;  // by receipt id
};

// The issue rows of the balance under the filter (vendor and code narrow it as for ReadBalance), by
// AutoID, each with the receipts that hold part of it. The rows of one line sum to the line.
std::vector<BalanceRow> ReadBalanceRows(data::Connection& conn, const BalanceFilter& filter);

}  // namespace tarnwick::host::reports

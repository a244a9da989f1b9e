// DemoData: fills an empty embedded database with a realistic data set of the suite's tables.
//
// Scale 1 is the hand-made demo: four vendors, products with and without configured free items, four
// order lines whose material lists mix rows that follow the received quantity and rows that do not,
// bills of materials with validity dates and scrap, issue rows over several periods (returns, a row
// partly settled before, a stocktake difference, a backflush, a material no receipt needs, rows of other
// types and a row after the cut-off), and eight receipts: from orders and not, one a return receipt.
// Settled in date order by order, six are admissible and two are refused (a shortfall, and a receipt
// not made from an order). The same data at every seed.
//
// Each scale step above 1 appends one generated block, drawn from std::mt19937_64 seeded with the seed
// and the block number: 4 vendors, 4 materials, 2 products with bills of materials, 8 order lines of 5
// materials each with about 10 issue rows per material (about 400 issue rows), 2 to 3 receipts per line,
// one receipt not made from an order and one return receipt. The same seed and scale give the same data.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/data/Connection.h"

namespace tarnwick::host {

struct DemoSize {
  int32_t scale = 1;
  uint64_t seed = 1;
};

// REQUIRES: the schema exists and om_receipts and recordoutlist are empty. Runs in one transaction.
// progress, when given, is called with the number of blocks generated after each one (1 to scale - 1),
// before the rows are written.
void FillDemoData(data::Connection& conn, const DemoSize& size,
                  const std::function<void(int32_t)>& progress = {});

}  // namespace tarnwick::host

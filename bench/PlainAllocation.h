// PlainAllocation: the greedy allocation of a settlement on plain arrays, with no recordset and no value
// object: the limit of what spreading can cost. It follows the settlement rule of spreading exactly
// (mode 1): the items in their order; per item its rows in list order, each taking the whole open
// quantity when that does not exceed the remaining need (clamped at 0) and the remaining need otherwise,
// never more than the row's exact open quantity,
// with quantities compared after rounding to the quantity decimals and amounts rounded to cents; a row
// that takes nothing stays unused; an item stops once its settled quantity reaches its standard. So its
// results equal those of SpreadUsedMaterialsForOMIn on the same rows, which the ratios run checks.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/NumberFormat.h"
#include "platform/data/Recordset.h"
#include "suite/VoucherVO.h"

namespace tarnwick::bench {

struct PlainList {
  // Per row, in list order.
  std::vector<int32_t> item;  // 0-based item of the row
  std::vector<double> need;   // open quantity
  std::vector<double> unitCost;
  // Per item.
  std::vector<double> standard;
  int32_t decimals = 2;
};

struct PlainResult {
  std::vector<double> quantity, amount;  // per row
  std::vector<uint8_t> used;             // per row
  std::vector<double> settled, money;    // per item
  double fee = 0;
  // Scratch of the grouping by item, kept so that repeated runs allocate nothing.
  std::vector<int32_t> start, rows;
};

// The rows of a spread list with the item each was given (itemindex), the standards of materials.
// REQUIRES: every row of the list has an item (as after spreading with ample standards).
PlainList PlainListOf(data::Recordset& list, suite::VoucherVO& materials, int32_t decimals);

// Allocates list into result (sized and overwritten).
void AllocatePlain(const PlainList& list, const frame::NumberFormat& quantity,
                   const frame::NumberFormat& amount, PlainResult& result);

}  // namespace tarnwick::bench

#include "bench/PlainAllocation.h"

#include <cmath>

#include "frame/modPublic.h"

namespace tarnwick::bench {

using frame::NullToDbl;
using frame::NullToLng;

PlainList PlainListOf(data::Recordset& list, suite::VoucherVO& materials, int32_t decimals) {
  PlainList plain;
  plain.decimals = decimals;
  list.SetFilter("");
  const int32_t item = list.FieldOrdinal("itemindex");
  const int32_t need = list.FieldOrdinal("ineedmsquantity");
  const int32_t cost = list.FieldOrdinal("iunitcost");
  for (list.MoveFirst(); !list.IsEOF(); list.MoveNext()) {
    plain.item.push_back(NullToLng(list.Value(item)) - 1);
    plain.need.push_back(NullToDbl(list.Value(need)));
    plain.unitCost.push_back(NullToDbl(list.Value(cost)));
  }
  for (int32_t i = 1; i <= materials.ItemCount(); ++i) {
    plain.standard.push_back(NullToDbl(materials.ItemValue(i, "iquantity")));
  }
  return plain;
}

void AllocatePlain(const PlainList& list, const frame::NumberFormat& quantity,
                   const frame::NumberFormat& amount, PlainResult& result) {
  const auto Q = [&quantity](double x) { return quantity.Round(x); };
  const auto A = [&amount](double x) { return amount.Round(x); };
  const frame::NumberFormat general;
  const size_t rows = list.item.size();
  const size_t items = list.standard.size();
  result.quantity.assign(rows, 0.0);
  result.amount.assign(rows, 0.0);
  result.used.assign(rows, 0);
  result.settled.assign(items, 0.0);
  result.money.assign(items, 0.0);

  // The rows of each item in list order: a counting sort, as an index on the item would give them.
  result.start.assign(items + 1, 0);
  for (const int32_t item : list.item) ++result.start[static_cast<size_t>(item) + 1];
  for (size_t i = 0; i < items; ++i) result.start[i + 1] += result.start[i];
  result.rows.resize(rows);
  {
    std::vector<int32_t>& next = result.start;  // advanced while placing, then moved back
    for (size_t r = 0; r < rows; ++r)
      result.rows[static_cast<size_t>(next[static_cast<size_t>(list.item[r])]++)] = static_cast<int32_t>(r);
    for (size_t i = items; i > 0; --i) next[i] = next[i - 1];
    next[0] = 0;
  }

  double fee = 0;
  for (size_t i = 0; i < items; ++i) {
    const double standard = Q(list.standard[i]);
    double settled = 0;
    double roundedSettled = 0;  // Q(settled), computed once per row
    double money = 0;
    for (int32_t k = result.start[i]; k < result.start[i + 1]; ++k) {
      const size_t r = static_cast<size_t>(result.rows[static_cast<size_t>(k)]);
      double remaining = standard - roundedSettled;
      if (remaining < 0) remaining = 0;
      const double need = Q(list.need[r]);
      double take = need != 0 && need - Q(remaining) >= 0 ? remaining : need;
      // Never past the row's exact open quantity, at 15 significant digits (CheckOMOut's TickRow).
      if (take * list.need[r] > 0 && std::fabs(take) > std::fabs(list.need[r]) &&
          std::fabs(general.Round(take)) > std::fabs(general.Round(list.need[r])))
        take = list.need[r];
      const double price = A(list.unitCost[r] * take);
      result.quantity[r] = take;
      result.amount[r] = price;
      result.used[r] = Q(take) != 0;
      settled += take;
      money += price;
      roundedSettled = Q(settled);
      if (standard == roundedSettled) break;
    }
    result.settled[i] = settled;
    result.money[i] = money;
    fee = money + fee;
  }
  result.fee = fee;
}

}  // namespace tarnwick::bench

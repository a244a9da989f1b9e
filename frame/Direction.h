// Direction: whether a settlement call settles open issue quantities or releases settled ones.
// - The host hands it over as the number mstype (1 settles, 2 reverses) with every list and settlement
//   call.
// - The component turns the number into a Direction once, where its public operation receives it.
//
// The number is kept as it is, whatever it is:
// - the list, the edit checks and AllowSettle treat every direction other than kSettle as a reversal;
// - a tick has a rule of its own for kSettle and for kReverse;
// - for a direction of any other number, a tick takes the row's whole open quantity.
#pragma once

#include <cstdint>

namespace tarnwick::frame {

enum class Direction : int32_t { kSettle = 1, kReverse = 2 };

// The direction of the mode number a host passed.
constexpr Direction DirectionOf(int32_t mstype) {
  return static_cast<Direction>(mstype);
}

// True for a settlement; every other direction lists, checks and validates as a reversal.
constexpr bool Settles(Direction direction) {
  return direction == Direction::kSettle;
}

}  // namespace tarnwick::frame

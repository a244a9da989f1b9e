// RoundingMemo: the results of one number format's rounding for the values it rounded lately. Spreading
// rounds the same values several times per row (an item's totals before a tick, again when it compares
// them after the tick, and once more at the next row's tick); the rounding is a function of the value
// alone, so a remembered result is the result. Values are matched bit for bit, so -0 and +0, and NaNs of
// different payloads, are different values.
// Thread-safety: none; each settlement object has its own.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "frame/NumberFormat.h"

namespace tarnwick::settle {

class RoundingMemo {
 public:
  // format.Round(x). REQUIRES: the same format as on every call since the last Clear.
  double Round(const frame::NumberFormat& format, double x) {
    const uint64_t key = std::bit_cast<uint64_t>(x);
    size_t oldest = 0;
    for (size_t i = 0; i < kEntries; ++i) {
      if (stamps_[i] != 0 && keys_[i] == key) {
        stamps_[i] = ++clock_;
        return results_[i];
      }
      if (stamps_[i] < stamps_[oldest]) oldest = i;
    }
    const double result = format.Round(x);
    keys_[oldest] = key;
    results_[oldest] = result;
    stamps_[oldest] = ++clock_;
    return result;
  }

  void Clear() { stamps_.fill(0); }

 private:
  // A row brings four new values and rounds three of the item's again; eight keep the item's.
  static constexpr size_t kEntries = 8;

  std::array<uint64_t, kEntries> keys_{};
  std::array<double, kEntries> results_{};
  std::array<uint64_t, kEntries> stamps_{};  // 0: empty; otherwise larger is more recent
  uint64_t clock_ = 0;
};

}  // namespace tarnwick::settle

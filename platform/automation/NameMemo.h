// NameMemo: the answers of a lookup by name (a field's ordinal, a member's slot) for the names asked
// lately, matched byte for byte. A caller that asks for the same few names on every row of a list then
// pays a short comparison, not a case-folding hash lookup. Direct-mapped: a name takes the slot of the one
// before it. It keeps only answers that stay true until its owner calls Clear (for instance when the names
// are renumbered).
// Thread-safety: none; owned by one object, which may consult it from its const members.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick::automation {

class NameMemo {
 public:
  NameMemo() = default;
  NameMemo(const NameMemo&) = default;
  NameMemo& operator=(const NameMemo&) = default;
  // A memo moved from remembers nothing, as the lookup it served is moved away too.
  NameMemo(NameMemo&& other) noexcept : slots_(std::move(other.slots_)) { other.Clear(); }
  NameMemo& operator=(NameMemo&& other) noexcept {
    slots_ = std::move(other.slots_);
    other.Clear();
    return *this;
  }

  // The answer remembered for exactly this name, or -1.
  int32_t Find(std::string_view name) const {
    const Key key = KeyOf(name);
    const Slot& slot = slots_[SlotOf(key)];
    if (slot.answer < 0 || !(slot.key == key)) return -1;
    // Up to sixteen bytes the key holds the whole name; a longer one is compared in full.
    return name.size() <= 16 || slot.name == name ? slot.answer : -1;
  }
  // REQUIRES: answer >= 0.
  void Remember(std::string_view name, int32_t answer) {
    const Key key = KeyOf(name);
    Slot& slot = slots_[SlotOf(key)];
    slot.key = key;
    if (name.size() > 16) {
      slot.name.assign(name);
    } else {
      slot.name.clear();
    }
    slot.answer = answer;
  }
  void Clear() {
    for (Slot& slot : slots_) slot.answer = -1;
  }

 private:
  static constexpr size_t kSlots = 32;

  // The length and the bytes of a name, folded into two words without a loop: from eight bytes on, the
  // first and the last eight (overlapping below sixteen); from four, the first and the last four; below,
  // the first, middle and last byte. With the length, that determines a name of up to sixteen bytes, so
  // that equal keys mean equal names.
  struct Key {
    uint64_t head = 0;
    uint64_t tail = 0;
    size_t size = 0;
    bool operator==(const Key&) const = default;
  };
  struct Slot {
    Key key;
    std::string name;  // only for names longer than sixteen bytes
    int32_t answer = -1;
  };

  static Key KeyOf(std::string_view name) {
    Key key;
    const size_t n = name.size();
    const char* p = name.data();
    key.size = n;
    if (n >= 8) {
      std::memcpy(&key.head, p, 8);
      std::memcpy(&key.tail, p + n - 8, 8);
    } else if (n >= 4) {
      uint32_t first = 0;
      uint32_t last = 0;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + n - 4, 4);
      key.head = first | (static_cast<uint64_t>(last) << 32);
    } else if (n > 0) {
      const auto byte = [p](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])); };
      key.head = byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16);
    }
    return key;
  }

  static size_t SlotOf(const Key& key) {
    const uint64_t mixed = (key.head ^ (key.tail * 0x9E3779B97F4A7C15ull) ^ key.size) * 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(mixed >> 59) % kSlots;
  }

  std::array<Slot, kSlots> slots_;
};

}  // namespace tarnwick::automation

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
    const Slot& slot = slots_[SlotOf(name)];
    return slot.answer >= 0 && slot.name == name ? slot.answer : -1;
  }
  // REQUIRES: answer >= 0.
  void Remember(std::string_view name, int32_t answer) {
    Slot& slot = slots_[SlotOf(name)];
    slot.name.assign(name);
    slot.answer = answer;
  }
  void Clear() {
    for (Slot& slot : slots_) slot.answer = -1;
  }

 private:
  static constexpr size_t kSlots = 32;
  struct Slot {
    std::string name;
    int32_t answer = -1;
  };

  // Length and three characters: enough to tell apart the column and field names of a settlement
  // (cfree1..cfree10, iquantity and isquantity), at the cost of a few instructions.
  static size_t SlotOf(std::string_view name) {
    if (name.empty()) return 0;
    const auto at = [&name](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(name[i])); };
    return (name.size() * 131 + at(0) * 31 + at(name.size() / 2) * 7 + at(name.size() - 1)) % kSlots;
  }

  std::array<Slot, kSlots> slots_;
};

}  // namespace tarnwick::automation

/*
 * Holds a fixed list of item references taken over at construction and hands them out by position,
 * counted from 1.
 */
#include "suite/MaterialItemList.h"

#include <utility>

#include "platform/automation/Error.h"

namespace tarnwick::suite {

MaterialItemList::MaterialItemList(std::vector<frame::MaterialItemRef> items) : items_(std::move(items)) {}

frame::MaterialItemRef MaterialItemList::Item(int32_t position) const {
  // With three items, 1 to 3 pass while 0 and 4 raise; unchecked, 0 would wrap to a huge index
  // below.
  if (position < 1 || position > Count()) {
    automation::Raise(automation::errc::kSubscriptOutOfRange, "MaterialItemList",
                      "Item " + std::to_string(position) + " of a list of " + std::to_string(Count()));
  }
  return items_[static_cast<size_t>(position - 1)];
}

automation::Variant MaterialItemList::GetProperty(std::string_view name) {
  if (automation::NameEquals(name, "Count")) return Count();
  return frame::MaterialItemList::GetProperty(name);
}

}  // namespace tarnwick::suite

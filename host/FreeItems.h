// FreeItems: the free items of a row (cfree1 ... cfree10) as one text, as the reports and `show` write it.
#pragma once

#include <array>
#include <string>

#include "platform/automation/Variant.h"

namespace tarnwick::host {

// The free items that have a value, joined with "/" ("" when none has).
std::string FreeItemsText(const std::array<automation::Variant, 10>& cfree);

}  // namespace tarnwick::host

// FreeItems: the free items of a row (cfree1 ... cfree10) as one text, as the reports and `show` write it.
#pragma once

#include <optional>
#include <string>

#include "frame/contracts/FieldNames.h"
#include "platform/automation/Variant.h"

namespace tarnwick::host {

// The free items of a row as the reports hold them: each its text, none where it has no value.
using FreeTexts = frame::field::FreeItems<std::optional<std::string>>;

// The free items that have a value, joined with "/" ("" when none has).
std::string FreeItemsText(const frame::field::FreeItems<automation::Variant>& cfree);

}  // namespace tarnwick::host

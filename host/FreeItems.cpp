#include "host/FreeItems.h"

namespace tarnwick::host {

std::string FreeItemsText(const frame::field::FreeItems<automation::Variant>& cfree) {
  std::string text;
  for (const automation::Variant& v : cfree) {
    if (v.IsNull() || v.IsEmpty()) continue;
    const std::string s = v.ToString();
    if (s.empty()) continue;
    if (!text.empty()) text += "/";
    text += s;
  }
  return text;
}

}  // namespace tarnwick::host

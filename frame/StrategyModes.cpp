#include "frame/StrategyModes.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace tarnwick::frame {
namespace {

template <typename Mode, size_t N>
std::string ListText(const std::array<ModeClass<Mode>, N>& table) {
  std::vector<std::string> entries;
  entries.reserve(N);
  for (const ModeClass<Mode>& entry : table) {
    entries.push_back(fmt::format("{} {}", static_cast<int>(entry.mode), entry.text));
  }
  return fmt::format("{}", fmt::join(entries, ", "));
}

}  // namespace

std::string ModeListText(const std::array<ModeClass<MaterialMode>, 3>& table) {
  return ListText(table);
}

std::string ModeListText(const std::array<ModeClass<AttachMode>, 2>& table) {
  return ListText(table);
}

}  // namespace tarnwick::frame

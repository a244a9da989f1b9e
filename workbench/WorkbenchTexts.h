// WorkbenchTexts: the entries and refusals the workbench writes itself, in the two languages of the
// message catalog. The page has its own labels; these are the texts that come from the server.
// Arguments are placed at {0}, {1}, {2}; they are plain values, never format strings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::workbench {

enum class WbText {
  kTickFirst,
  kSpreadFailed,
  kNotAdmissible,
  kConflict,
  kConflictSettled,
};

// The text in language ("en-US" gives English, anything else Chinese).
std::string WbTextOf(std::string_view language, WbText id, const std::vector<std::string>& args = {});

}  // namespace tarnwick::workbench

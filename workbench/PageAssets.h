// The page of the workbench (one HTML, one script, one style sheet), embedded into the binary when it is
// built (workbench/CMakeLists.txt generates the table from workbench/page/).
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnwick::workbench {

struct PageAsset {
  std::string_view path;         // "/", "/app.js", "/app.css"
  std::string_view contentType;  // without its charset: every asset is UTF-8
  std::string_view body;
};

// The asset served at path, or nullptr.
const PageAsset* FindPageAsset(std::string_view path);

}  // namespace tarnwick::workbench

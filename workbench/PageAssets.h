// The pages of the workbench (their HTML, scripts and style sheets), embedded into the binary when it is
// built (workbench/EmbedPage.cmake generates the table from workbench/page/). The server answers a GET
// of each asset's path with it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tarnwick::workbench {

struct PageAsset {
  std::string_view path;         // "/", "/app.js", "/common.js", ...
  std::string_view contentType;  // without its charset: every asset is UTF-8
  std::string_view body;
};

// Every asset, each once.
std::span<const PageAsset> PageAssets();
// The asset served at path, or nullptr.
const PageAsset* FindPageAsset(std::string_view path);

}  // namespace tarnwick::workbench

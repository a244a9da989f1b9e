// ManualPage: the manual page (roff, section 1) and the bash completion of `tarnwick`, written from the
// option definitions of CommandLine.h, so that neither can drift from what the program parses. The build
// writes both (cli/tools/GenerateDocs.cpp) to build/cli/tarnwick.1 and build/cli/tarnwick.bash-completion.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace tarnwick::cli {

std::string ManualPage(const CLI::App& app);
std::string BashCompletion(const CLI::App& app);

}  // namespace tarnwick::cli

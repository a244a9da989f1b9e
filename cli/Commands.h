// The commands of `tarnwick`. Each takes the words after its name, writes its report to out and its
// diagnostics to err, and returns the exit code: 0 done, 1 some receipt not admissible, 2 bad usage or
// input (raised as UsageError and turned into the code by the caller).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tarnwick::cli {

using Args = std::vector<std::string>;

int RunInit(const Args& args, std::ostream& out, std::ostream& err);
int RunImport(const Args& args, std::ostream& out, std::ostream& err);
int RunSettle(const Args& args, std::ostream& out, std::ostream& err);
int RunShow(const Args& args, std::ostream& out, std::ostream& err);
int RunMessages(const Args& args, std::ostream& out, std::ostream& err);
int RunDemo(const Args& args, std::ostream& out, std::ostream& err);
int RunServe(const Args& args, std::ostream& out, std::ostream& err);

// The usage text of all commands.
const char* UsageText();

}  // namespace tarnwick::cli

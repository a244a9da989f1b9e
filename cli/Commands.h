// The commands of `tarnwick`. Each takes its options as parsed (CommandLine.h). It writes its report to
// out and its diagnostics to err, and returns the exit code:
// - 0 done;
// - 1 some receipt not admissible;
// - 2 bad usage or input (raised as UsageError and turned into the code by the caller).
#pragma once

#include <ostream>

#include "cli/CommandLine.h"

namespace tarnwick::cli {

int RunInit(const InitOptions& options, std::ostream& out, std::ostream& err);
int RunImport(const ImportOptions& options, std::ostream& out, std::ostream& err);
int RunSettle(const SettleOptions& options, std::ostream& out, std::ostream& err, bool quiet);
int RunShow(const ShowOptions& options, std::ostream& out, std::ostream& err);
int RunMessages(const MessagesOptions& options, std::ostream& out, std::ostream& err);
int RunDemo(const DemoOptions& options, std::ostream& out, std::ostream& err);
int RunServe(const ServeOptions& options, std::ostream& out, std::ostream& err);
// The month-end reports: what each subcontractor still holds, and the consumption variance.
int RunBalance(const BalanceOptions& options, std::ostream& out, std::ostream& err);
int RunVariance(const VarianceOptions& options, std::ostream& out, std::ostream& err);
int RunOperators(const OperatorsOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tarnwick::cli

// CommandLine: the options of every command of `tarnwick`, defined once on CLI11. The same definitions
// parse the words of a run, print `tarnwick COMMAND --help` and `tarnwick help COMMAND`, and generate
// the manual page and the bash completion at build time (ManualPage.h).
//
// Beyond CLI11's own parsing:
// - a value-taking option whose next word is itself an option of the command is bad usage: the option
//   would swallow it (`--where=--x` hands over such a value on purpose);
// - an unknown command or option gets the nearest names as a suggestion.
// Every parse error is a UsageError naming the command.
// Thread-safety: one thread.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tarnwick::cli {

// The options of the commands that drive the settlement road (settle, show).
struct RoadOptions {
  std::string db;
  std::string issueWhere;
  std::string materials = "order";
  std::string attach = "order";
  int32_t period = 0;  // 0: the period that holds the newest receipt date
  int32_t quantityDecimals = 2;
  int32_t maxRows = 0;
  std::string lang;  // "" : from the environment (Language.h)
  std::string format = "table";
  int32_t busyTimeoutMs = 5000;  // how long to wait for a lock another session holds
  std::string synchronous;       // "normal", "full", or "": the engine's default (settle only)
  // Which of the options were given (a reversal takes the others from the journal).
  bool materialsGiven = false, attachGiven = false, periodGiven = false, decimalsGiven = false;
};

struct InitOptions {
  std::string db;
  bool demo = false;
  int32_t scale = 1;
  int64_t seed = 1;
  std::string synchronous;  // as RoadOptions::synchronous
};

struct ImportOptions {
  std::string db, table, file;
  std::string synchronous;  // as RoadOptions::synchronous
};

struct SettleOptions {
  RoadOptions road;
  std::vector<int32_t> receipts;
  std::string where;
  bool reverse = false;
  bool apply = false;
  double tolerance = 0;      // percent of a material's standard quantity
  std::string operatorName;  // "" : the login name
  bool csvRaw = false;
  bool bom = false;
  int32_t jobs = 1;  // receipts of distinct vendors in this many jobs at once (host/ParallelRun.h)
};

struct ShowOptions {
  RoadOptions road;
  int32_t receipt = 0;
};

struct MessagesOptions {
  std::string lang;
  std::string format = "table";
  bool csvRaw = false;
  bool bom = false;
};

struct DemoOptions {
  std::string dir;
  std::string lang;
};

struct ServeOptions {
  std::string db;
  int port = 0;  // 0: a free port
  std::string bind = "127.0.0.1";
  int idleMinutes = 30;
  std::string lang;
  std::string operatorName;  // "" : the login name
  // On the network (docs/workbench.md).
  std::string listen;              // HOST:PORT, in place of --bind and --port
  std::vector<std::string> hosts;  // further names the Host header may give
  std::string tlsCert, tlsKey;
  bool insecureHttp = false;  // plain HTTP on an address that is not a loopback one
};

struct OperatorsOptions {
  std::string action;  // add, list, remove, passwd
  std::string db;
  std::string name;
  bool passwordStdin = false;
};

// The month-end reports (BalanceCommand.cpp, VarianceCommand.cpp).
struct BalanceOptions {
  std::string db, vendor, material;
  std::string asOf;  // "" : today
  std::string lang;
  std::string format = "table";
  bool csvRaw = false;
  bool bom = false;
};

struct VarianceOptions {
  std::string db, vendor;
  int32_t period = 0;  // 0 : any
  std::string from, to;
  std::string lang;
  std::string format = "table";
  bool csvRaw = false;
  bool bom = false;
};

struct HelpOptions {
  std::string command;
};

struct CommandLine {
  bool quiet = false;
  int verbose = 0;
  InitOptions init;
  ImportOptions import;
  SettleOptions settle;
  ShowOptions show;
  MessagesOptions messages;
  DemoOptions demo;
  ServeOptions serve;
  OperatorsOptions operators;
  HelpOptions help;
  BalanceOptions balance;
  VarianceOptions variance;
};

// The largest --scale of init --demo (docs/cli.md gives its size).
inline constexpr int32_t kLargestDemoScale = 10000;

// The application with every command, its options bound to cl. REQUIRES: cl outlives it.
std::unique_ptr<CLI::App> BuildApp(CommandLine& cl);

// The exit codes, code and meaning, as the help, the manual page and docs/cli.md give them.
struct ExitCode {
  const char* code;
  const char* meaning;
};
const std::vector<ExitCode>& ExitCodes();

// "tarnwick 3.0" and the versions of SQLite and pugixml it runs on, one per line.
std::string VersionText();

// Parses the words after the program name and runs the command: the exit code (docs/cli.md). Help and
// the version go to out with 0; bad usage raises UsageError.
int RunCommandLine(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// The name among candidates nearest to word (at most two edits, or word a prefix of it), "" when none.
std::string NearestName(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace tarnwick::cli

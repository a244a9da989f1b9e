/*
 * Turns the words of a command line into one call of a Run function and its exit code. BuildApp
 * describes the commands to CLI11 and ties each option to a field of CommandLine; RunCommandLine
 * checks the words itself, lets CLI11 parse them, refuses what is left over, fills in the
 * environment's value and dispatches by command name. The checks before the parse exist for their
 * messages: they name the nearest option or command where the parser would only report a failure.
 * Usage errors leave as UsageError for the caller to print.
 */
#include "cli/CommandLine.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <pugixml.hpp>

#include "cli/Commands.h"
#include "cli/Progress.h"
#include "host/ParallelRun.h"
#include "host/UsageError.h"
#include "host/journal/SettlementJournal.h"
#include "suite/SpdLogger.h"

#ifndef TARNWICK_VERSION
// Stands in when the build defines no version, so that --version still works.
#define TARNWICK_VERSION "unknown"
#endif

namespace tarnwick::cli {
namespace {

using host::UsageError;

constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr const char* kDbHelp = "the database file or postgresql:// URI";

// A whole number from lo to hi; what names the kind in the refusal ("'abc' is not a receipt number").
CLI::Validator Whole(int64_t lo, int64_t hi, const std::string& what) {
  // The validator sees the raw text before CLI11 converts it; an empty answer accepts it, any
  // other is the refusal. The limits and the wording are captured by value because the validator
  // outlives this call. The last argument is the range shown in the help.
  return CLI::Validator(
      [lo, hi, what](std::string& text) -> std::string {
        int64_t value = 0;
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, value);
        const bool digits = !text.empty() && text.find_first_not_of("-0123456789") == std::string::npos;
        // Overflow is let through here, since such a text is a number and deserves the range
        // message. "12a" stops at the a, so ptr is not the end and it is refused as no number.
        if (!digits || (ec != std::errc() && ec != std::errc::result_out_of_range) || ptr != end) {
          return "'" + text + "' is not " + what;
        }
        // The error code is tested as well as the value: on overflow from_chars leaves value at 0,
        // which a range that begins at 0 would accept.
        if (ec == std::errc::result_out_of_range || value < lo || value > hi) {
          return "'" + text + "' is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
        }
        return {};
      },
      std::to_string(lo) + " to " + std::to_string(hi));
}

// Added to the program and again to the commands, all bound to the same fields, so that -q works
// before and after the command's name.
void AddOutputFlags(CLI::App& sub, CommandLine& cl) {
  sub.add_flag("-q,--quiet", cl.quiet, "no progress bar and no notes on stderr");
  sub.add_flag("-v,--verbose", cl.verbose,
               "trace every step of the component on stderr (TARNWICK_LOG=trace)");
}

void AddLang(CLI::App& sub, std::string& lang) {
  sub.add_option("--lang", lang,
                 "zh-CN or en-US, in any case; default: TARNWICK_LANG, else LC_ALL, LC_MESSAGES or LANG, "
                 "else zh-CN");
}

// The options settle and show share. The formats are passed in because only settle offers csv.
// capture_default_str copies the field's present value into the help, so a default is changed in
// the options struct and not here.
void AddRoad(CLI::App& sub, RoadOptions& o, const std::vector<std::string>& formats) {
  sub.add_option("DB", o.db, kDbHelp)->required();
  sub.add_option("--issue-where", o.issueWhere,
                 "an SQL condition on recordoutlist that narrows the issue list");
  sub.add_option("--materials", o.materials, "standard materials by order, bom or manual")
      ->check(CLI::IsMember({"order", "bom", "manual"}))
      ->capture_default_str();
  sub.add_option("--attach", o.attach, "issue rows by order line or by inventory code")
      ->check(CLI::IsMember({"order", "inventory"}))
      ->capture_default_str();
  // No default is captured, as it depends on the data: RunCommandLine notes in periodGiven whether
  // the option was typed.
  sub.add_option("--period", o.period,
                 "the current period (1 or more; 12 and above end at the end of period 12); default: the "
                 "period of the newest receipt")
      ->check(Whole(1, kMaxInt, "a period number"));
  // Bounded by the decimals the journal stores; a finer quantity could not be kept there.
  sub.add_option("--quantity-decimals", o.quantityDecimals, "decimals of quantities (at most the journal's)")
      ->check(Whole(0, host::kStoredDecimals, "a number of decimals"))
      ->capture_default_str();
  sub.add_option("--max-rows", o.maxRows, "the most issue rows a list holds (0: no limit)")
      ->check(Whole(0, kMaxInt, "a number of rows"))
      ->capture_default_str();
  AddLang(sub, o.lang);
  sub.add_option("--format", o.format, "the report's format")
      ->check(CLI::IsMember(formats))
      ->capture_default_str();
  sub.add_option("--busy-timeout", o.busyTimeoutMs,
                 "milliseconds to wait for a lock another session holds, then exit 3")
      ->check(Whole(1, kMaxInt, "a number of milliseconds"))
      ->capture_default_str();
}

// The commands that write: how far each commit is made to last (SettleOptions.h, ApplySynchronous).
void AddSynchronous(CLI::App& sub, std::string& synchronous) {
  // The field stays empty when the option is not given, and FromEnvironment takes that as leave to
  // look at the variable.
  sub.add_option("--synchronous", synchronous,
                 "normal: a commit survives a crash of the program, the last ones may be lost on a power "
                 "loss; full: every commit waits for the disk. Default: TARNWICK_SYNCHRONOUS, else normal "
                 "on a file and the server's setting on PostgreSQL")
      ->check(CLI::IsMember({"normal", "full"}));
}

void AddCsvFlags(CLI::App& sub, bool& raw, bool& bom) {
  sub.add_flag("--csv-raw", raw,
               "CSV: write texts that begin with = + - @ as they are (no guarding apostrophe)");
  sub.add_flag("--bom", bom, "CSV: begin with a UTF-8 byte order mark, for spreadsheets");
}

// The month-end reports' --format (table, json or csv; cli/MonthEndOutput.h) and the CSV flags.
void AddMonthEndFormat(CLI::App& sub, std::string& format, bool& raw, bool& bom) {
  sub.add_option("--format", format, "the report's format")
      ->check(CLI::IsMember({"table", "json", "csv"}))
      ->capture_default_str();
  AddCsvFlags(sub, raw, bom);
}

// The long and short names of the options a command takes, its help flag included, each with dashes.
std::vector<std::string> OptionNames(const CLI::App& sub) {
  // Positional arguments have neither long nor short names, so they add nothing to the
  // suggestions.
  std::vector<std::string> names;
  for (const CLI::Option* opt : sub.get_options()) {
    for (const std::string& n : opt->get_lnames()) names.push_back("--" + n);
    for (const std::string& n : opt->get_snames()) names.push_back("-" + n);
  }
  return names;
}

// Expects the word with its dashes and without any "=value"; gives null when the command has no
// such option. Positionals are passed over, so the word DB never counts as an option.
const CLI::Option* FindOption(const CLI::App& sub, const std::string& word) {
  for (const CLI::Option* opt : sub.get_options()) {
    if (opt->get_positional()) continue;
    for (const std::string& n : opt->get_lnames())
      if (word == "--" + n) return opt;
    for (const std::string& n : opt->get_snames())
      if (word == "-" + n) return opt;
  }
  return nullptr;
}

// Declared ahead because CheckOptions uses it before its definition.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates);

// Built from the same table for the program and each command, so the help texts cannot disagree
// about the codes.
std::string ExitCodesLine() {
  std::string text = "Exit codes:";
  for (const ExitCode& c : ExitCodes()) text += std::string("\n  ") + c.code + "  " + c.meaning;
  return text;
}

// Before parsing, so that these come first: refuses an option the command (or, for the words before
// the command, the program) does not take, with the nearest names, and a value-taking option followed by
// another option of the command instead of its value. Short flags may be grouped (-qv); -- ends the
// options. see: the help to name ("help settle", "--help").
void CheckOptions(const CLI::App& sub, const std::vector<std::string>& words, size_t from, size_t to,
                  const std::string& see) {
  // The program itself has no parent, so its messages name no command.
  const std::string of = sub.get_parent() ? " for '" + sub.get_name() + "'" : "";
  const auto unknown = [&](const std::string& name) {
    return UsageError("unknown option '" + name + "'" + of + DidYouMean(name, OptionNames(sub)) +
                      "; see tarnwick " + see);
  };
  for (size_t i = from; i < to; ++i) {
    // What follows a bare -- is positional even if it begins with a dash.
    if (words[i] == "--") return;
    // Left to the parser: plain words, a lone - (standard input for import) and negative numbers
    // such as -5 or -.5, which may be values.
    if (words[i].size() < 2 || words[i][0] != '-' || std::isdigit(static_cast<unsigned char>(words[i][1])) ||
        words[i][1] == '.') {
      continue;
    }
    // "--format=json" is looked up as "--format".
    const std::string name = words[i].substr(0, words[i].find('='));
    const CLI::Option* opt = FindOption(sub, name);
    if (!opt && words[i][1] != '-' && words[i].size() > 2) {
      // Grouped short flags: each letter a flag, up to one that takes a value (the rest is its value).
      for (size_t c = 1; c < words[i].size(); ++c) {
        const std::string letter = std::string("-") + words[i][c];
        const CLI::Option* flag = FindOption(sub, letter);
        // An unknown first letter is reported with the whole word. A later one is named inside its
        // group: -qx gives "unknown option '-x' in '-qx'".
        if (!flag) throw unknown(c == 1 ? name : letter + "' in '" + words[i]);
        if (flag->get_items_expected_max() > 0) break;
      }
      continue;
    }
    if (!opt) throw unknown(name);
    // There is no next word to judge when the value is attached with =, when the option is a flag,
    // or when it is the last word; a value missing at the end is reported by the parser.
    if (name != words[i] || opt->get_items_expected_max() == 0 || i + 1 >= to) continue;
    const std::string& next = words[i + 1];
    // "--materials --attach=order" is caught here, as the next word is cut at = before the lookup.
    // A word with a dash that is no option of the command is taken as the value and skipped, so it
    // is not refused as an unknown option.
    if (FindOption(sub, next.substr(0, next.find('=')))) {
      throw UsageError("option '" + words[i] + "' needs a value, but the next word is the option '" + next +
                       "' (write " + words[i] + "=VALUE for a value that begins with -)");
    }
    ++i;  // the value
  }
}

// The value of an option that the environment gives when the command line does not, checked against
// its choices with the variable named: "TARNWICK_SYNCHRONOUS: 'bogus' is not one of normal, full".
void FromEnvironment(std::string& value, const char* variable, const std::vector<std::string>& choices) {
  // A value from the command line wins, and the variable is then not even checked.
  if (!value.empty()) return;
  const char* given = std::getenv(variable);
  // A variable set to nothing counts as unset.
  if (given == nullptr || *given == '\0') return;
  if (std::find(choices.begin(), choices.end(), given) == choices.end()) {
    std::string list;
    for (const std::string& c : choices) list += (list.empty() ? "" : ", ") + c;
    throw UsageError(std::string("the environment variable ") + variable + ": '" + given +
                     "' is not one of " + list);
  }
  value = given;
}

// The empty filter makes CLI11 list every command defined; called without an argument,
// get_subcommands would give only those parsed.
std::string CommandList(const CLI::App& app) {
  std::string list;
  for (const CLI::App* sub : app.get_subcommands({})) list += (list.empty() ? "" : ", ") + sub->get_name();
  return list;
}

// Can be called before the parse, as it reads the definitions only.
std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
  return names;
}

// The least number of letters inserted, dropped or replaced to turn a into b. One row is kept:
// after round i, row[j] is the distance from the first i letters of a to the first j of b. "setle"
// is 1 from "settle"; two swapped letters cost 2, as in "lsit" and "list".
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous round's row[j - 1], which the inner loop has already overwritten when it
    // is needed.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // The three choices are dropping a letter of a, inserting one of b, and replacing one, which
      // is free when both letters are equal.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Gives an empty string when nothing is near, so callers append the result without a test.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates) {
  const std::string nearest = NearestName(word, candidates);
  return nearest.empty() ? "" : " (did you mean '" + nearest + "'?)";
}

// The usage line names the program before a command: "Usage: tarnwick settle [OPTIONS] DB".
class Formatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override {
    // A name that already begins with the program's is left alone, else it would appear twice.
    const bool named = name.rfind("tarnwick", 0) == 0;
    return CLI::Formatter::make_usage(app, app->get_parent() && !named ? "tarnwick " + name : name);
  }
};

}  // namespace

// Returns the closest candidate, or an empty string when none is within two edits. Of equally near
// ones the first in the list wins, so the order of the candidates can matter.
std::string NearestName(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  // One more than the largest distance accepted, as only a smaller one replaces it.
  size_t bestDistance = 3;
  for (const std::string& c : candidates) {
    size_t d = EditDistance(word, c);
    // A beginning of three letters or more counts as one edit: "bal" is 4 edits from "balance" and
    // would be dropped without this. An exact match keeps its 0.
    if (word.size() >= 3 && c.compare(0, word.size(), word) == 0) d = std::min<size_t>(d, 1);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

// Made on the first call and kept, so the reference stays valid. The code is text because one
// entry can stand for two codes.
const std::vector<ExitCode>& ExitCodes() {
  static const std::vector<ExitCode> codes = {
      {"0", "done (for settle: every receipt admissible)"},
      {"1", "some receipt not admissible (settle)"},
      {"2", "bad usage or input (nothing was changed)"},
      {"3",
       "a failure after something may have been written: the database stayed locked or failed, or the "
       "output could not be written (the receipts applied are named on stderr)"},
      {"130, 143", "stopped by SIGINT or SIGTERM at a receipt's end (settle, demo)"},
  };
  return codes;
}

std::string VersionText() {
  // SQLite's version is asked of the library in use at run time, pugixml's comes from its header
  // at build time. A PUGIXML_VERSION of 1140 prints as 1.14: 1140 / 1000 is 1, and 140 / 10 is 14.
  return std::string("tarnwick ") + TARNWICK_VERSION + "\nSQLite " + sqlite3_libversion() + "\npugixml " +
         std::to_string(PUGIXML_VERSION / 1000) + "." + std::to_string(PUGIXML_VERSION % 1000 / 10) + "\n";
}

// The options keep references to the fields of cl and the parse writes through them, so cl must
// stay in place and outlive the returned app.
std::unique_ptr<CLI::App> BuildApp(CommandLine& cl) {
  auto app = std::make_unique<CLI::App>(
      "Settles the materials issued to subcontractors against the receipts of what came back, on an "
      "embedded database of the suite's tables.",
      "tarnwick");
  // Set before any command is added: CLI11 hands the formatter to a subcommand when it is created,
  // so one added earlier would print its usage without the program's name.
  app->formatter(std::make_shared<Formatter>());
  app->set_version_flag("--version", VersionText(), "the version of tarnwick, SQLite and pugixml");
  // No command at all is allowed here, because RunCommandLine answers that case itself with the
  // help and code 2.
  app->require_subcommand(0, 1);
  app->footer(ExitCodesLine() +
              "\ntarnwick help COMMAND or tarnwick COMMAND --help describes a command; man tarnwick and "
              "/usr/share/doc/tarnwick/cli.md all of them.");
  AddOutputFlags(*app, cl);

  CLI::App* init =
      app->add_subcommand("init", "create the suite's tables in DB; --demo fills them with demo data");
  init->add_option("DB", cl.init.db, "the database file (created when absent) or postgresql:// URI")
      ->required();
  // Kept so that --scale and --seed can require it; either without --demo is a parse error.
  CLI::Option* demoFlag =
      init->add_flag("--demo", cl.init.demo, "fill an empty database with the demo data set");
  init->add_option("--scale", cl.init.scale,
                   "demo blocks: 1 the hand-made set, each step above adds about 400 issue rows (at most " +
                       std::to_string(kLargestDemoScale) + ")")
      ->needs(demoFlag)
      ->capture_default_str();
  init->add_option("--seed", cl.init.seed, "the seed of the generated blocks")
      ->check(Whole(0, std::numeric_limits<int64_t>::max(), "a seed number"))
      ->needs(demoFlag)
      ->capture_default_str();
  AddSynchronous(*init, cl.init.synchronous);
  AddOutputFlags(*init, cl);

  CLI::App* import = app->add_subcommand("import", "load rows of TABLE from a CSV file (all or nothing)");
  import->add_option("DB", cl.import.db, kDbHelp)->required();
  import->add_option("TABLE", cl.import.table, "the table, one of docs/schema.md")->required();
  import->add_option("FILE", cl.import.file, "CSV in UTF-8 whose first line names the columns; - reads stdin")
      ->required();
  AddSynchronous(*import, cl.import.synchronous);
  AddOutputFlags(*import, cl);

  CLI::App* settle = app->add_subcommand(
      "settle", "settle (or with --reverse release) the chosen receipts in date order and report them");
  AddRoad(*settle, cl.settle.road, {"table", "json", "csv"});
  // Each --receipt takes exactly one value and all of them are collected. Without expected(1) a
  // list option would go on taking words, and in "settle --receipt 3 DB" the database would be
  // read as a receipt.
  settle->add_option("--receipt", cl.settle.receipts, "a receipt id (repeatable); default: every receipt")
      ->check(Whole(1, kMaxInt, "a receipt number"))
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  settle->add_option("--where", cl.settle.where, "an SQL condition on om_receipts that chooses the receipts");
  settle->add_flag("--reverse", cl.settle.reverse, "release what the receipts hold, newest first");
  settle->add_flag("--apply", cl.settle.apply, "save each admissible result");
  settle->add_option("--operator", cl.settle.operatorName,
                     "the name the journal records (default: the login name)");
  settle
      ->add_option("--tolerance", cl.settle.tolerance,
                   "accept a shortfall of each material up to PCT percent of its standard quantity "
                   "(0: none)")
      ->check(CLI::Range(0.0, 100.0))
      ->capture_default_str();
  AddSynchronous(*settle, cl.settle.road.synchronous);
  // The upper limit is the host's own, so a number that passes here is one ParallelRun knows as
  // allowed.
  settle
      ->add_option("--jobs", cl.settle.jobs,
                   "settle the receipts of distinct vendors in this many jobs at once, each with its own "
                   "connection; the answers and the report are those of one job")
      ->check(Whole(1, host::kMaxJobs, "a number of jobs"))
      ->capture_default_str();
  AddCsvFlags(*settle, cl.settle.csvRaw, cl.settle.bom);
  AddOutputFlags(*settle, cl);

  CLI::App* show = app->add_subcommand(
      "show", "the receipt, its standard materials and its open issue rows, without settling");
  AddRoad(*show, cl.show.road, {"table", "json"});
  show->add_option("--receipt", cl.show.receipt, "the receipt id")
      ->required()
      ->check(Whole(1, kMaxInt, "a receipt number"));
  AddOutputFlags(*show, cl);

  CLI::App* messages = app->add_subcommand("messages", "the message catalog, key and text");
  AddLang(*messages, cl.messages.lang);
  messages->add_option("--format", cl.messages.format, "the listing's format")
      ->check(CLI::IsMember({"table", "json", "csv"}))
      ->capture_default_str();
  AddCsvFlags(*messages, cl.messages.csvRaw, cl.messages.bom);
  AddOutputFlags(*messages, cl);

  CLI::App* demo = app->add_subcommand(
      "demo", "create DIR/tarnwick-demo.db when absent and settle its receipts with --apply");
  demo->add_option("--dir", cl.demo.dir,
                   "the directory (default ./tarnwick-demo, else $TMPDIR/tarnwick-demo)");
  AddLang(*demo, cl.demo.lang);
  AddOutputFlags(*demo, cl);

  CLI::App* serve = app->add_subcommand("serve", "the workbench in the browser: prints the address to open");
  serve->add_option("DB", cl.serve.db, kDbHelp)->required();
  // 0 is inside the range on purpose, as it asks for a free port.
  serve->add_option("--port", cl.serve.port, "the port to listen on (0: a free one)")
      ->check(Whole(0, 65535, "a port number"))
      ->capture_default_str();
  serve->add_option("--bind", cl.serve.bind, "the address to listen on")->capture_default_str();
  // At most a day, 1440 minutes.
  serve
      ->add_option("--idle-minutes", cl.serve.idleMinutes, "minutes after which an idle session is discarded")
      ->check(Whole(1, 24 * 60, "a number of minutes"))
      ->capture_default_str();
  AddLang(*serve, cl.serve.lang);
  serve->add_option("--operator", cl.serve.operatorName,
                    "without operators, the name the journal records (default: the login name)");
  serve->add_option("--listen", cl.serve.listen, "HOST:PORT to listen on, in place of --bind and --port");
  serve->add_option("--host", cl.serve.hosts,
                    "a further name the browser may reach the server by (repeatable)");
  // The file's existence is checked during the parse, so a mistyped path ends as a usage error
  // before the server is started.
  serve->add_option("--tls-cert", cl.serve.tlsCert, "serve HTTPS with this certificate (PEM)")
      ->check(CLI::ExistingFile);
  serve->add_option("--tls-key", cl.serve.tlsKey, "the certificate's private key (PEM)")
      ->check(CLI::ExistingFile);
  serve->add_flag("--insecure-http", cl.serve.insecureHttp,
                  "serve plain HTTP on an address that is not a loopback one (anyone on the way reads it)");
  AddOutputFlags(*serve, cl);

  // The month-end reports.
  CLI::App* balance = app->add_subcommand(
      "balance",
      "what each subcontractor still holds of the issued materials, by age (a totals line per vendor)");
  balance->add_option("DB", cl.balance.db, kDbHelp)->required();
  balance->add_option("--vendor", cl.balance.vendor, "only this vendor code");
  balance->add_option("--material", cl.balance.material, "only this material code");
  balance->add_option("--as-of", cl.balance.asOf,
                      "the day the balance and the ages are taken at (YYYY-MM-DD; default today)");
  AddLang(*balance, cl.balance.lang);
  AddMonthEndFormat(*balance, cl.balance.format, cl.balance.csvRaw, cl.balance.bom);
  AddOutputFlags(*balance, cl);

  CLI::App* variance = app->add_subcommand(
      "variance", "per settled receipt and standard material, the settled quantity against the standard");
  variance->add_option("DB", cl.variance.db, kDbHelp)->required();
  variance->add_option("--vendor", cl.variance.vendor, "only this vendor code");
  // Limited to 12 because it picks receipts by calendar period, unlike the open-ended --period of
  // settle and show.
  variance->add_option("--period", cl.variance.period, "only receipts dated in this period of the calendar")
      ->check(CLI::Range(1, 12));
  variance->add_option("--from", cl.variance.from, "only receipts dated on or after this day (YYYY-MM-DD)");
  variance->add_option("--to", cl.variance.to, "only receipts dated on or before this day (YYYY-MM-DD)");
  AddLang(*variance, cl.variance.lang);
  AddMonthEndFormat(*variance, cl.variance.format, cl.variance.csvRaw, cl.variance.bom);
  AddOutputFlags(*variance, cl);

  // The workbench's operators: their passwords are read from the terminal or standard input, never
  // from the command line.
  CLI::App* operators = app->add_subcommand(
      "operators", "the workbench's operators: add DB NAME, list DB, remove DB NAME, passwd DB NAME");
  operators->add_option("ACTION", cl.operators.action, "add, list, remove or passwd")
      ->required()
      ->check(CLI::IsMember({"add", "list", "remove", "passwd"}));
  // NAME below is optional to the parser, since list needs none; the parser therefore does not
  // notice when add, remove or passwd lacks it.
  operators->add_option("DB", cl.operators.db, kDbHelp)->required();
  operators->add_option("NAME", cl.operators.name, "the operator's name (add, remove, passwd)");
  operators->add_flag("--password-stdin", cl.operators.passwordStdin,
                      "read the password from the first line of standard input (add, passwd)");
  AddOutputFlags(*operators, cl);

  CLI::App* help = app->add_subcommand("help", "describe a command, or all of them");
  help->add_option("COMMAND", cl.help.command, "the command");

  // Runs after the last command is added, so that each one is covered. Extras are allowed so that
  // unplaced words end up in remaining(), where RunCommandLine words the refusal. The footer
  // replaces the longer one the commands took over from the program.
  for (CLI::App* sub : app->get_subcommands({})) {
    sub->allow_extras();
    sub->footer(ExitCodesLine());
  }
  return app;
}

// Takes the words after the program's name and returns the exit code; bad usage is thrown as
// UsageError. The order is fixed: the command is found first, since its options are needed to
// check the words, then come the checks, the parse, the leftovers and the environment, and only
// then does a command run. Nothing is written to a database before that point.
int RunCommandLine(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  CommandLine cl;
  const std::unique_ptr<CLI::App> app = BuildApp(cl);
  // A bare call gets the help on stderr and code 2, so a script does not take it for success.
  if (words.empty()) {
    err << app->help();
    return 2;
  }
  // The command: the first word that is no option of the program itself.
  size_t at = 0;
  while (at < words.size() && !words[at].empty() && words[at][0] == '-') ++at;
  CLI::App* sub = nullptr;
  // The program's own options take no value, so the first word without a dash must be the command.
  // It is checked before any option: in "setle --apply" the command is what is reported.
  if (at < words.size()) {
    const std::vector<std::string> commands = CommandNames(*app);
    if (std::find(commands.begin(), commands.end(), words[at]) == commands.end()) {
      throw UsageError("unknown command '" + words[at] + "'" + DidYouMean(words[at], commands) +
                       "; the commands are " + CommandList(*app));
    }
  }
  // The words before the command are checked against the program's options, those after it against
  // the command's.
  CheckOptions(*app, words, 0, at, "--help");
  if (at < words.size()) {
    sub = app->get_subcommand(words[at]);
    CheckOptions(*sub, words, at + 1, words.size(), "help " + sub->get_name());
  }

  // CLI11's parse of a vector takes the words from the back, so they are handed over in reverse.
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    // Help and version requests arrive as exceptions derived from ParseError, so their handlers
    // must stand before the general one or they would be reported as errors.
    app->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // "tarnwick settle --help" describes settle, "tarnwick --help" the program.
    out << (sub ? sub->help() : app->help());
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << app->help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion&) {
    out << VersionText();
    return 0;
  } catch (const CLI::ParseError& e) {
    const std::string where = sub ? sub->get_name() + ": " : "";
    throw UsageError(where + e.what() + "; see tarnwick " + (sub ? "help " + sub->get_name() : "--help"));
  }
  // Reached when only options were given, as in "tarnwick -q".
  if (!sub) {
    err << app->help();
    return 2;
  }
  // Words the parser could not place, such as a second database. CheckOptions passes over words
  // like -5, so one that begins with a dash can still turn up here; a lone - counts as an
  // argument.
  for (const std::string& extra : sub->remaining()) {
    if (extra == "--") continue;
    if (!extra.empty() && extra[0] == '-' && extra != "-") {
      const std::string name = extra.substr(0, extra.find('='));
      throw UsageError("unknown option '" + name + "' for '" + sub->get_name() + "'" +
                       DidYouMean(name, OptionNames(*sub)) + "; see tarnwick help " + sub->get_name());
    }
    throw UsageError("unexpected argument '" + extra + "' for '" + sub->get_name() + "'; see tarnwick help " +
                     sub->get_name());
  }

  // Records which options were typed, because a typed value equal to the default looks the same in
  // its field. The road of the command not chosen gets false throughout, as nothing of it was
  // counted.
  for (RoadOptions* road : {&cl.settle.road, &cl.show.road}) {
    const CLI::App* owner =
        road == &cl.settle.road ? app->get_subcommand("settle") : app->get_subcommand("show");
    road->materialsGiven = owner->count("--materials") > 0;
    road->attachGiven = owner->count("--attach") > 0;
    road->periodGiven = owner->count("--period") > 0;
    road->decimalsGiven = owner->count("--quantity-decimals") > 0;
  }
  // Only the commands that have --synchronous look at the variable, so a wrong value in the
  // environment does not stop a report such as balance.
  if (sub->get_name() == "init" || sub->get_name() == "import" || sub->get_name() == "settle") {
    std::string& synchronous = sub->get_name() == "init"     ? cl.init.synchronous
                               : sub->get_name() == "import" ? cl.import.synchronous
                                                             : cl.settle.road.synchronous;
    FromEnvironment(synchronous, "TARNWICK_SYNCHRONOUS", {"normal", "full"});
  }
  // Set before the dispatch, so that progress and logging are in their final state when the
  // command starts.
  Progress::SetQuiet(cl.quiet);
  if (cl.verbose > 0) suite::ConfigureLogging("trace");
  const std::string& name = sub->get_name();
  if (name == "help") {
    if (cl.help.command.empty()) {
      // App::help() would describe the command chosen, here `help` itself.
      out << app->get_formatter()->make_help(app.get(), "tarnwick", CLI::AppFormatMode::Normal);
      return 0;
    }
    const std::vector<std::string> commands = CommandNames(*app);
    // The name after help is an ordinary argument to the parser, so it gets the same check and
    // suggestion as a command.
    if (std::find(commands.begin(), commands.end(), cl.help.command) == commands.end()) {
      throw UsageError("help: unknown command '" + cl.help.command + "'" +
                       DidYouMean(cl.help.command, commands) + "; the commands are " + CommandList(*app));
    }
    // Asks the named command directly for its help, as the parse chose help and not that command.
    out << app->get_subcommand(cl.help.command)->help();
    return 0;
  }
  // The names here must match those in BuildApp.
  if (name == "init") return RunInit(cl.init, out, err);
  if (name == "import") return RunImport(cl.import, out, err);
  if (name == "settle") return RunSettle(cl.settle, out, err, cl.quiet);
  if (name == "show") return RunShow(cl.show, out, err);
  if (name == "messages") return RunMessages(cl.messages, out, err);
  if (name == "serve") return RunServe(cl.serve, out, err);
  if (name == "balance") return RunBalance(cl.balance, out, err);
  if (name == "variance") return RunVariance(cl.variance, out, err);
  if (name == "operators") return RunOperators(cl.operators, out, err);
  // Only demo is left, as the name was checked against the defined commands. A new command needs a
  // line of its own above, or it would run the demo.
  return RunDemo(cl.demo, out, err);
}

}  // namespace tarnwick::cli

// The command line as a user meets it: help, near misses, values that would swallow an option, hostile
// codes in every output format read back by real parsers, the language from the environment, and the
// consumption tolerance.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "cli/CommandLine.h"
#include "cli/ManualPage.h"
#include "host/CsvReader.h"
#include "platform/data/SqliteConnection.h"

namespace tarnwick::cli::clitest {
namespace {

using automation::Variant;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  host::CsvReader reader(text);
  host::CsvRecord record;
  std::vector<std::vector<std::string>> rows;
  while (reader.Next(record)) {
    std::vector<std::string> row;
    for (const host::CsvField& f : record.fields) row.push_back(f.text);
    rows.push_back(row);
  }
  return rows;
}

// One order line of 20 P-1 needing one M-1 each; two issue rows of 10 and 9, so that receipt 1 (20
// received) falls 1 short: 5 % of its standard quantity. Receipt 2 is not made from an order.
std::string SmallWorld(const TempDir& dir) {
  const std::string db = dir.File("w.db");
  EXPECT_EQ(RunTarnwick({"init", db}).code, 0);
  dir.Write("Inventory.csv", "cinvcode,cinvname\nP-1,Product\nM-1,Steel\n");
  dir.Write("om_order_lines.csv", "iomodid,ccode,cvencode,cinvcode,iquantity\n1,OM-1,V1,P-1,20\n");
  dir.Write("om_order_materials.csv", "momaterialsid,iomodid,cinvcode,iquantity,bFVQty\n11,1,M-1,20,1\n");
  dir.Write(
      "recordoutlist.csv",
      "AutoID,cvouchtype,cbustype,ddate,cvencode,cinvcode,iquantity,isquantity,iunitcost,iomodid,iomomid\n"
      "1,11,委外发料,2026-01-05,V1,M-1,10,,2.5,1,11\n"
      "2,11,委外发料,2026-01-10,V1,M-1,9,,2.5,1,11\n");
  dir.Write("om_receipts.csv",
            "id,ccode,ddate,cvencode,iomodid,cinvcode,iquantity\n1,R-1,2026-01-20,V1,1,P-1,20\n"
            "2,R-2,2026-01-21,V1,,P-1,5\n");
  dir.Write("periods.csv", "iperiod,dbegin,dend\n1,2026-01-01,2026-01-31\n");
  for (const char* table :
       {"Inventory", "om_order_lines", "om_order_materials", "recordoutlist", "om_receipts", "periods"}) {
    const RunResult r = RunTarnwick({"import", db, table, dir.File(std::string(table) + ".csv")});
    EXPECT_EQ(r.code, 0) << table << ": " << r.err;
  }
  return db;
}

TEST(CliHelp, EveryCommandDescribesItselfAndTheVersionNamesItsLibraries) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {{"settle", "--help"}, {"Usage: tarnwick settle [OPTIONS] DB", "--tolerance", "--csv-raw", "--bom"}},
      {{"settle", "-h"}, {"Usage: tarnwick settle", "--issue-where"}},
      {{"help", "settle"}, {"Usage: tarnwick settle", "--where"}},
      {{"show", "--help"}, {"Usage: tarnwick show", "--format", "--receipt", "--issue-where", "--max-rows"}},
      {{"help", "import"}, {"Usage: tarnwick import [OPTIONS] DB TABLE FILE", "- reads stdin"}},
      {{"help", "serve"}, {"--port", "--bind", "--idle-minutes"}},
      {{"help", "init"}, {"--demo", "--scale", "at most 10000"}},
      {{"messages", "--help"}, {"--format", "{table,json,csv}"}},
      {{"help"}, {"init", "import", "settle", "show", "messages", "demo", "serve", "Exit codes"}},
      {{"--help"}, {"Usage: tarnwick"}},
      {{"--version"}, {"tarnwick 3.0", "SQLite 3.", "pugixml 1."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = RunTarnwick(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    for (const std::string& text : c.shown)
      EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
}

TEST(CliHelp, NearMissesAndSwallowedValuesAreBadUsageThatChangesNothing) {
  TempDir dir;
  const std::string db = SmallWorld(dir);
  const std::string before = Fingerprint(db);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"command", {"settel", db}, "unknown command 'settel' (did you mean 'settle'?)"},
      {"command, two letters swapped", {"shwo", db}, "did you mean 'show'?"},
      {"help of a mistyped command", {"help", "mesages"}, "did you mean 'messages'?"},
      {"option", {"settle", db, "--aply"}, "unknown option '--aply' for 'settle' (did you mean '--apply'?)"},
      {"option with a value", {"show", db, "--reciept=1"}, "did you mean '--receipt'?"},
      {"option of another command", {"messages", "--formt", "json"}, "did you mean '--format'?"},
      {"nothing near", {"settle", db, "--frobnicate"}, "unknown option '--frobnicate' for 'settle'; see"},
      {"--where before --apply",
       {"settle", db, "--where", "--apply"},
       "option '--where' needs a value, but the next word is the option '--apply'"},
      {"--issue-where before --reverse",
       {"settle", db, "--issue-where", "--reverse", "--apply"},
       "'--reverse'"},
      {"--receipt before --lang", {"show", db, "--receipt", "--lang", "en-US"}, "'--lang'"},
      {"--format before -q", {"settle", db, "--format", "-q"}, "the next word is the option '-q'"},
      {"a value at the end", {"settle", db, "--where"}, "--where"},
      {"a value that begins with - given on purpose",
       {"settle", db, "--apply", "--where=--apply"},
       "--where: the database rejected the condition"},
      {"a tolerance above 100", {"settle", db, "--tolerance", "101"}, "--tolerance: Value 101 not in range"},
      {"a negative tolerance", {"settle", db, "--tolerance=-1"}, "--tolerance: Value -1 not in range"},
      {"no jobs", {"settle", db, "--apply", "--jobs", "0"}, "--jobs: '0' is out of range (1 to 64)"},
      {"more jobs than the bound", {"settle", db, "--apply", "--jobs=65"}, "--jobs: '65' is out of range"},
      {"jobs that are no number", {"settle", db, "--jobs", "four"}, "--jobs: 'four' is not a number of jobs"},
      {"a receipt that is no number",
       {"settle", db, "--receipt", "abc"},
       "--receipt: 'abc' is not a receipt number"},
      {"a receipt id beyond 2^53",
       {"settle", db, "--receipt", "9007199254740993"},
       "--receipt: '9007199254740993' is out of range (1 to 2147483647)"},
      {"a receipt id beyond int64", {"show", db, "--receipt", "99999999999999999999"}, "is out of range"},
      {"a receipt id beyond the 32-bit ids", {"show", db, "--receipt=2147483648"}, "is out of range"},
      {"a period with a sign after it",
       {"show", db, "--receipt", "1", "--period", "3-"},
       "is not a period number"},
      {"a program option mistyped", {"--verison"}, "unknown option '--verison' (did you mean '--version'?)"},
      {"a grouped flag the command lacks",
       {"settle", db, "-qx"},
       "unknown option '-x' in '-qx' for 'settle'"},
      {"a file that begins with a dash after --",
       {"settle", "--", "-weird.db"},
       "-weird.db: no such database"},
      {"a demo beyond the largest scale",
       {"init", dir.File("big.db"), "--demo", "--scale", "10001"},
       "--scale: 10001 is outside 1 to 10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunTarnwick(c.args);
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_TRUE(Fingerprint(db) == before) << "the database changed";
  EXPECT_FALSE(std::filesystem::exists(dir.File("big.db")));
}

TEST(CliHelp, GroupedFlagsDashDashAndTheEnvironmentAsAUserWritesThem) {
  TempDir dir;
  const std::string db = SmallWorld(dir);
  // -qv is -q -v; after -- a word that begins with a dash is the database.
  RunResult r = RunTarnwick({"settle", db, "-qv", "--receipt", "1", "--format", "json"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("[SCM]"), std::string::npos) << r.err;
  ASSERT_EQ(RunTarnwick({"init", "-weird.db", "-q"}, dir.path()).code, 2)
      << "a dash word is an option before --";
  r = RunTarnwick({"init", "-q", "--", "-weird.db"}, dir.path());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir.File("-weird.db")));
  EXPECT_EQ(RunTarnwick({"settle", "-q", "--", "-weird.db"}, dir.path()).code, 0);
  // A bad value from the environment names the variable, not the option.
  r = RunTarnwick({"settle", db, "--apply"}, ".", {"TARNWICK_SYNCHRONOUS=bogus"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("the environment variable TARNWICK_SYNCHRONOUS: 'bogus' is not one of normal, full"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("--synchronous"), std::string::npos) << r.err;
  EXPECT_EQ(RunTarnwick({"settle", db, "--synchronous", "full", "--receipt", "2"}, ".",
                        {"TARNWICK_SYNCHRONOUS=bogus"})
                .code,
            1)
      << "the option overrides the variable";
  EXPECT_EQ(RunTarnwick({"messages"}, ".", {"TARNWICK_SYNCHRONOUS=bogus"}).code, 0);
}

TEST(CliHelp, EveryHelpAndTheManualPageGiveEveryExitCode) {
  std::vector<std::vector<std::string>> asks{{"--help"}, {"help"}};
  for (const char* command : {"init", "import", "settle", "show", "messages", "demo", "serve"}) {
    asks.push_back({"help", command});
    asks.push_back({command, "--help"});
  }
  for (const std::vector<std::string>& ask : asks) {
    const RunResult r = RunTarnwick(ask);
    EXPECT_EQ(r.code, 0);
    for (const char* code : {"\n  0  done", "\n  1  ", "\n  2  bad usage", "\n  3  a failure", "130, 143"})
      EXPECT_NE(r.out.find(code), std::string::npos) << ask.back() << ": " << code << "\n" << r.out;
  }
  CommandLine cl;
  const std::string page = ManualPage(*BuildApp(cl));
  const std::string status = page.substr(page.find(".SH EXIT STATUS"));
  for (const char* code : {".B 0\n", ".B 1\n", ".B 2\n", ".B 3\n", ".B 130, 143\n"})
    EXPECT_NE(status.find(code), std::string::npos) << code << "\n" << status;
  EXPECT_NE(page.find("the database file or postgresql://"), std::string::npos);
}

// Codes with everything a reader can trip over: a byte that is no UTF-8, a line separator, terminal
// escapes that retitle and clear the screen, a spreadsheet formula, a quote and a comma, combining marks
// and an emoji.
class HostileCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = SmallWorld(dir_);
    auto conn = data::SqliteConnection::Open(db_);
    for (const char* table : {"Inventory", "om_order_materials", "recordoutlist"}) {
      conn->ExecuteNative(std::string("UPDATE ") + table + " SET cinvcode = ? WHERE cinvcode = 'M-1'",
                          {Variant(kMaterial)});
    }
    conn->ExecuteNative("UPDATE om_receipts SET ccode = ?", {Variant(kReceiptCode)});
  }

  static constexpr const char* kMaterial = "=HYPERLINK(\"x\",1)\xFF\xE2\x80\xA8M";
  static constexpr const char* kReceiptCode = "R\x1b]0;owned\x07\x1b[2J-Cafe\xCC\x81-\xF0\x9F\x91\x8D";
  TempDir dir_;
  std::string db_;
};

TEST_F(HostileCodes, JsonLinesAreStrictUtf8WithTheBadByteReplaced) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"settle", db_, "--receipt", "1", "--format", "json"},
        std::vector<std::string>{"show", db_, "--receipt", "1", "--format", "json"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = RunTarnwick(args);
    ASSERT_LE(r.code, 1) << r.err;
    EXPECT_EQ(r.out.find("\xE2\x80\xA8"), std::string::npos) << "a raw line separator";
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1u);
    const Json j = ParseJson(lines[0]);  // throws on invalid UTF-8
    EXPECT_EQ(j["materials"][0]["cinvcode"].get<std::string>(),
              "=HYPERLINK(\"x\",1)\xEF\xBF\xBD\xE2\x80\xA8M");
  }
  const Json settled =
      ParseJson(Lines(RunTarnwick({"settle", db_, "--receipt", "1", "--format", "json"}).out)[0]);
  // The shortfall entry names the code among its arguments, and its quantities are numbers.
  const Json& entry = settled["entries"][0];
  EXPECT_EQ(entry["key"], "Borvan.OM.Tarnwick.00003");
  ASSERT_EQ(entry["args"].size(), 3u);
  EXPECT_TRUE(entry["args"][0].is_string());
  EXPECT_EQ(entry["args"][1], 20);
  EXPECT_EQ(entry["args"][2], 19);
  EXPECT_FALSE(entry["within_tolerance"].get<bool>());
  EXPECT_FALSE(settled["admissible"].get<bool>());
}

TEST_F(HostileCodes, CsvGuardsFormulasUnlessRawAndReadsBack) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    bool guarded;
    bool bom;
  };
  const Case cases[] = {
      {"default", {}, true, false},
      {"raw", {"--csv-raw"}, false, false},
      {"byte order mark", {"--bom"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"settle", db_, "--receipt", "1", "--format", "csv"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = RunTarnwick(args);
    ASSERT_LE(r.code, 1) << r.err;
    EXPECT_EQ(r.out.rfind("\xEF\xBB\xBF", 0) == 0, c.bom);
    const auto rows = CsvRows(r.out);
    ASSERT_GE(rows.size(), 3u);
    size_t codes = 0;
    bool receiptCode = false;
    for (const auto& row : rows) {
      ASSERT_EQ(row.size(), rows[0].size());
      for (const std::string& cell : row) {
        // Escaped as the table escapes them: no control, no line separator, no byte that is not UTF-8.
        for (unsigned char b : cell) EXPECT_TRUE(b >= 0x20 && b != 0x7F && b != 0xFF) << cell;
        EXPECT_EQ(cell.find("\xE2\x80\xA8"), std::string::npos) << cell;
        if (cell == "R\\x1B]0;owned\\x07\\x1B[2J-Cafe\xCC\x81-\xF0\x9F\x91\x8D") receiptCode = true;
        if (cell.find("=HYPERLINK") <= 1) {
          EXPECT_NE(cell.find("\\xFF\\u{2028}M"), std::string::npos) << cell;
        }
        // The code itself, or a list of arguments that begins with it; within a text it is harmless.
        if (cell.find("=HYPERLINK") > 1) continue;
        ++codes;
        // No cell reaches a spreadsheet starting with a formula character unless asked for.
        EXPECT_EQ(cell[0] == '\'', c.guarded) << cell;
        if (!c.guarded) {
          EXPECT_EQ(cell[0], '=');
        }
      }
    }
    EXPECT_GE(codes, 4u) << "the material, its issue rows and the entry's arguments";
    EXPECT_TRUE(receiptCode) << "the receipt's code, escaped";
  }
}

TEST_F(HostileCodes, TablesShowControlsEscapedAndNothingRaw) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"settle", db_, "--receipt", "1", "--lang", "en-US"},
        std::vector<std::string>{"show", db_, "--receipt", "1", "--lang", "en-US"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = RunTarnwick(args);
    ASSERT_LE(r.code, 1) << r.err;
    for (const char* raw : {"\x1b", "\x07", "\xE2\x80\xA8"}) EXPECT_EQ(r.out.find(raw), std::string::npos);
    EXPECT_NE(r.out.find("R\\x1B]0;owned\\x07\\x1B[2J-Cafe\xCC\x81-\xF0\x9F\x91\x8D"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\\xFF\\u{2028}M"), std::string::npos) << r.out;
    EXPECT_EQ(ParseJson(Json(r.out).dump(-1, ' ', false, Json::error_handler_t::strict)).get<std::string>(),
              r.out)
        << "the table is valid UTF-8";
  }
}

TEST(CliLanguage, TheEnvironmentChoosesAndEveryLabelFollows) {
  TempDir dir;
  const std::string db = SmallWorld(dir);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool english;
  };
  const Case cases[] = {
      {"nothing set", {}, {}, false},
      {"LANG English", {}, {"LANG=en_US.UTF-8"}, true},
      {"LANG Chinese", {}, {"LANG=zh_CN.UTF-8"}, false},
      {"LC_ALL before LANG", {}, {"LC_ALL=en_GB.UTF-8", "LANG=zh_CN.UTF-8"}, true},
      {"LC_MESSAGES", {}, {"LC_MESSAGES=en_US"}, true},
      {"TARNWICK_LANG in another case", {}, {"TARNWICK_LANG=EN-us", "LANG=zh_CN.UTF-8"}, true},
      {"--lang before the environment", {"--lang", "ZH-cn"}, {"TARNWICK_LANG=en-US"}, false},
  };
  // English words that are labels of the reports: none may appear in a Chinese one.
  const std::vector<std::string> englishLabels = {
      "Receipt ", "Vendor",  "Calls",   "standard ", " ok",      "FAILED",     "cbustype",
      "AutoID",   "period ", "[error]", "[entry]",   "Material", "Open issue", "Totals"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* command : {"settle", "show"}) {
      std::vector<std::string> args = {command, db, "--receipt", "1"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const RunResult r = RunTarnwick(args, ".", c.env);
      ASSERT_LE(r.code, 1) << r.err;
      EXPECT_EQ(r.out.find(c.english ? "Receipt 1" : "收货单 1") != std::string::npos, true) << r.out;
      if (!c.english) {
        for (const std::string& label : englishLabels)
          EXPECT_EQ(r.out.find(label), std::string::npos) << label << "\n" << r.out;
      }
    }
  }
}

// Receipt 1 falls short by 1 of 20 (5 %); receipt 2 is not made from an order.
TEST(CliTolerance, AcceptsAShortfallUpToItsLimitAndNothingElse) {
  struct Case {
    const char* tolerance;
    bool admissible;
  };
  const Case cases[] = {{"0", false}, {"4.9", false}, {"5", true}, {"5.1", true}, {"100", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tolerance);
    TempDir dir;
    const std::string db = SmallWorld(dir);
    const RunResult r = RunTarnwick(
        {"settle", db, "--receipt", "1", "--apply", "--tolerance", c.tolerance, "--format", "json"});
    EXPECT_EQ(r.code, c.admissible ? 0 : 1) << r.err;
    const Json j = ParseJson(Lines(r.out).at(0));
    EXPECT_EQ(j["admissible"].get<bool>(), c.admissible);
    EXPECT_EQ(j["applied"].get<bool>(), c.admissible);
    EXPECT_EQ(j["tolerance"].get<double>(), std::stod(c.tolerance));
    // The shortfall stays in the report, marked.
    ASSERT_EQ(j["entries"].size(), 1u);
    EXPECT_EQ(j["entries"][0]["key"], "Borvan.OM.Tarnwick.00003");
    EXPECT_EQ(j["entries"][0]["within_tolerance"].get<bool>(), c.admissible);
    EXPECT_EQ(QueryNumber(db, "SELECT ifnull(sum(isquantity), 0) FROM recordoutlist"), c.admissible ? 19 : 0);
    if (!c.admissible) continue;
    EXPECT_EQ(QueryNumber(db, "SELECT min(tolerance) FROM settlement_headers WHERE receipt_id = 1"),
              std::stod(c.tolerance));
    EXPECT_NE(RunTarnwick({"settle", db, "--receipt", "1", "--lang", "en-US"}).out.find("already settled"),
              std::string::npos);
    // The reversal releases what was applied, accepting the same shortfall without being told again.
    const RunResult reversed =
        RunTarnwick({"settle", db, "--receipt", "1", "--reverse", "--apply", "--format", "json"});
    EXPECT_EQ(reversed.code, 0) << reversed.out;
    EXPECT_EQ(QueryNumber(db, "SELECT ifnull(sum(isquantity), 0) FROM recordoutlist"), 0);
  }

  // A tolerance accepts shortfalls only: a receipt refused for another reason stays refused.
  TempDir dir;
  const std::string db = SmallWorld(dir);
  const RunResult other =
      RunTarnwick({"settle", db, "--receipt", "2", "--apply", "--tolerance", "100", "--format", "json"});
  EXPECT_EQ(other.code, 1);
  const Json j = ParseJson(Lines(other.out).at(0));
  EXPECT_FALSE(j["admissible"].get<bool>());
  EXPECT_EQ(j["entries"][0]["key"], "Tarnwick.Host.NotFromOrder");
  EXPECT_FALSE(j["entries"][0]["within_tolerance"].get<bool>());
  // The table marks an accepted shortfall.
  const RunResult table =
      RunTarnwick({"settle", db, "--receipt", "1", "--tolerance", "5", "--lang", "en-US"});
  EXPECT_NE(table.out.find("(within the tolerance of 5%)"), std::string::npos) << table.out;
}

TEST(CliImport, LikeAUnixToolWithHintsForWhatIsNotCsvInUtf8) {
  TempDir dir;
  const std::string db = dir.File("i.db");
  ASSERT_EQ(RunTarnwick({"init", db}).code, 0);
  const std::string header = "AutoID,cvouchtype,iquantity";
  struct Case {
    const char* name;
    std::string text;
    int code;
    std::string message;  // on stdout when code is 0, on stderr otherwise
  };
  const Case cases[] = {
      {"semicolons", "AutoID;cvouchtype;iquantity\n1;11;5\n", 2, "the fields seem separated by ';'"},
      {"tabs", "AutoID\tcvouchtype\tiquantity\n1\t11\t5\n", 2, "the fields seem separated by tabs"},
      {"UTF-16 with a byte order mark",
       std::string("\xFF\xFE"
                   "A\0u\0",
                   6),
       2, "the file is UTF-16"},
      {"UTF-16 without one", std::string("A\0u\0t\0o\0", 8), 2, "NUL bytes, as UTF-16 text does"},
      {"UTF-32", std::string("\xFF\xFE\0\0A\0\0\0", 8), 2, "the file is UTF-32"},
      {"GB18030 header", "AutoID,\xB7\xA2\xC1\xCF\n1,2\n", 2, "the header is not UTF-8"},
      {"bare CR line ends", header + "\r1,11,5\r2,11,x\r", 2, ":3: column iquantity: 'x' is not a number"},
      {"CRLF line ends", header + "\r\n1,11,5\r\n2,11,x\r\n", 2, ":3: column iquantity"},
      {"LF line ends", header + "\n1,11,5\n2,11,x\n", 2, ":3: column iquantity"},
      {"a CR inside quotes counts", header + "\r1,\"1\r1\",5\r2,11,x\r", 2, ":4: column iquantity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("in.csv", c.text);
    const RunResult r = RunTarnwick({"import", db, "recordoutlist", dir.File("in.csv")});
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_NE((c.code == 0 ? r.out : r.err).find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(QueryNumber(db, "SELECT count(*) FROM recordoutlist"), 0);
  }

  // - reads standard input.
  dir.Write("good.csv", header + "\r1,11,5\r2,11,7\r");
  const RunResult piped = RunTarnwick({"import", db, "recordoutlist", "-"}, ".", {}, dir.File("good.csv"));
  EXPECT_EQ(piped.code, 0) << piped.err;
  EXPECT_NE(piped.out.find("imported 2 rows into recordoutlist from stdin"), std::string::npos) << piped.out;
  EXPECT_EQ(QueryNumber(db, "SELECT sum(iquantity) FROM recordoutlist"), 12);
  dir.Write("bad.csv", header + "\n3,11,x\n");
  const RunResult badPipe = RunTarnwick({"import", db, "recordoutlist", "-"}, ".", {}, dir.File("bad.csv"));
  EXPECT_NE(badPipe.err.find("stdin:2: column iquantity"), std::string::npos) << badPipe.err;
}

TEST(CliDatabase, HintsForAFileThatIsNoDatabaseAndForTsqlNames) {
  TempDir dir;
  dir.Write("notes.txt", "these are not the tables you are looking for\n");
  const std::string db = SmallWorld(dir);
  {
    auto conn = data::SqliteConnection::Open(dir.File("other.db"));
    conn->ExecuteNative("CREATE TABLE t (x)", {});
  }
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"a text file", {"settle", dir.File("notes.txt")}, "notes.txt: is not a tarnwick database"},
      {"a text file to show",
       {"show", dir.File("notes.txt"), "--receipt", "1"},
       "is not a tarnwick database"},
      {"a text file to init", {"init", dir.File("notes.txt")}, "is not a tarnwick database"},
      {"another SQLite database",
       {"settle", dir.File("other.db")},
       "without tarnwick's tables; create them with"},
      {"ifnull in --where", {"settle", db, "--where", "ifnull(iomodid, 0) > 0"}, "(in T-SQL: isnull(a, b))"},
      {"length in --issue-where",
       {"settle", db, "--issue-where", "length(cinvcode) > 1"},
       "(in T-SQL: len(s))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunTarnwick(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tarnwick::cli::clitest

// The built binary, run on temporary databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "host/CsvReader.h"
#include "platform/data/SqliteConnection.h"

namespace tarnwick::cli::clitest {
namespace {

// Runs the command line program and checks it from three sides: its exit code, what it prints, and
// what the database holds afterwards. RunTarnwick supplies the first two; SettledQuantities,
// QueryNumber and Fingerprint read the database directly, so a wrong report cannot vouch for
// itself. Tests on the demo data share a fixture that makes a new database for each of them, while
// the others build theirs from small CSV files or a seed. The typical path is settle, compare with
// the journal tables, reverse, and compare with the state taken before. Exit code 0 stands for
// success, 1 for a run with something refused, 2 for input or a state the program cannot work
// with.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Output in JSON format is one complete object per line, here one per receipt or message, so each
// line is parsed by itself and the order of the output is kept.
std::vector<Json> JsonLines(const std::string& text) {
  std::vector<Json> objects;
  for (const std::string& line : Lines(text)) objects.push_back(ParseJson(line));
  return objects;
}

// Maps each issue row to its settled quantity. Null is read as 0, so a row that went from Null to
// 0 counts as restored here; tests that care about the difference ask for IS NOT NULL themselves.
std::map<int, double> SettledQuantities(const std::string& db) {
  std::map<int, double> q;
  auto conn = data::SqliteConnection::Open(db);
  auto r = conn->QueryNative("SELECT AutoID, ifnull(isquantity, 0) FROM recordoutlist", {});
  while (r->Next()) q[static_cast<int>(r->GetInt64(0))] = r->GetDouble(1);
  return q;
}

// GoogleTest constructs a new fixture object for each test, so each one starts from its own
// freshly filled database and may settle, reverse or delete without affecting the others.
class DemoDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
    // database that was not filled.
    const RunResult init = RunTarnwick({"init", db_, "--demo"});
    ASSERT_EQ(init.code, 0) << init.err;
  }
  TempDir dir_;
  // Initialised from dir_, which therefore has to stay declared above it: members are initialised
  // in the order of their declaration.
  std::string db_ = dir_.File("demo.db");
};

TEST_F(DemoDatabase, ApplyingAndThenReversingNewestFirstGivesEveryIssueRowItsQuantityBack) {
  // Taken before anything is settled. The demo may already hold settled quantities, so both later
  // checks work with differences from this state and not with zero.
  const std::map<int, double> before = SettledQuantities(db_);

  const RunResult settled = RunTarnwick({"settle", db_, "--apply", "--format", "json"});
  EXPECT_EQ(settled.code, 1) << "the demo has receipts that are refused";
  std::vector<int> applied;
  for (const Json& r : JsonLines(settled.out)) {
    const int id = static_cast<int>(r["receipt"].get<double>());
    // The applied flag must follow from the other members of the same record: no entries and
    // allow_ok set. A receipt that qualifies but was not written fails here, and so does one that
    // was written without qualifying.
    const bool admissible = r["entries"].empty() && r["allow_ok"].get<bool>();
    EXPECT_EQ(r["applied"].get<bool>(), admissible) << "receipt " << id;
    if (r["applied"].get<bool>()) {
      applied.push_back(id);
      // The fee reported for an applied receipt must also be the one stored with it, which shows
      // that the output describes what was written.
      EXPECT_NEAR(QueryNumber(db_, "SELECT iMaterialFee FROM om_receipts WHERE id = " + std::to_string(id)),
                  r["material_fee"].get<double>(), 1e-9);
    } else {
      // A refused receipt does not stop the run. The others are applied, and the refused one is
      // named on the error stream, apart from the JSON.
      EXPECT_NE(settled.err.find("receipt " + std::to_string(id) + " not applied"), std::string::npos);
    }
  }
  // Keeps the reversal loop below from passing on an empty or nearly empty list.
  ASSERT_GE(applied.size(), 4u);

  // Each issue row moved by exactly what the journal says, and a later receipt took what an earlier one
  // left of a row: issue row 1 (60) went 48 to receipt 1 and its last 12 to receipt 3.
  const std::map<int, double> after = SettledQuantities(db_);
  // Looking up with at() throws for a row that did not exist at the start, so a settlement that
  // adds issue rows fails the test too.
  for (const auto& [autoId, q] : after) {
    SCOPED_TRACE(autoId);
    EXPECT_NEAR(
        q - before.at(autoId),
        QueryNumber(db_, "SELECT sum(quantity) FROM settlements WHERE AutoID = " + std::to_string(autoId)),
        1e-9);
  }
  EXPECT_EQ(QueryNumber(db_, "SELECT sum(quantity) FROM settlements WHERE receipt_id = 1 AND AutoID = 1"),
            48);
  EXPECT_EQ(QueryNumber(db_, "SELECT sum(quantity) FROM settlements WHERE receipt_id = 3 AND AutoID = 1"),
            12);

  // Settling an applied receipt again is refused and changes nothing.
  const std::string settledState = Fingerprint(db_);
  const RunResult again = RunTarnwick({"settle", db_, "--receipt", "1", "--apply", "--lang", "en-US"});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.out.find("receipt 1 is already settled"), std::string::npos) << again.out;
  // Comparing inside EXPECT_TRUE prints the short message on failure; EXPECT_EQ would print both
  // fingerprints in full.
  EXPECT_TRUE(Fingerprint(db_) == settledState) << "the database changed";

  // Newest first, one receipt per run.
  std::sort(applied.begin(), applied.end(), [&](int a, int b) {
    const auto date = [&](int id) {
      return QueryNumber(db_, "SELECT julianday(ddate) FROM om_receipts WHERE id = " + std::to_string(id));
    };
    return date(a) != date(b) ? date(a) > date(b) : a > b;
  });
  for (int id : applied) {
    SCOPED_TRACE("reverse " + std::to_string(id));
    std::map<int, double> held;  // what the receipt holds of each issue row
    {
      // Read before the reversal, because the reversal adds negative journal rows and the sums
      // would then be zero. The inner scope lets the reader and the connection go before the
      // program opens the same database.
      auto conn = data::SqliteConnection::Open(db_);
      auto r =
          conn->QueryNative("SELECT AutoID, sum(quantity) FROM settlements WHERE receipt_id = ? GROUP BY 1",
                            {automation::Variant(int32_t{id})});
      while (r->Next()) held[static_cast<int>(r->GetInt64(0))] = r->GetDouble(1);
    }
    const RunResult reversed = RunTarnwick(
        {"settle", db_, "--reverse", "--apply", "--receipt", std::to_string(id), "--format", "json"});
    const std::vector<Json> result = JsonLines(reversed.out);
    // One receipt was asked for, so one record is expected. The check is fatal because the lines
    // below index the first element.
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0]["mode"].get<std::string>(), "reverse");
    if (!held.empty()) {
      EXPECT_EQ(reversed.code, 0) << reversed.out << reversed.err;
      EXPECT_TRUE(result[0]["applied"].get<bool>());
      // Exactly what the receipt held comes back, row by row.
      std::map<int, double> released;
      for (const Json& row : result[0]["rows"]) {
        // A reversal reports quantities as negative. The sign is turned here so that they can be
        // compared with the positive sums in held: a reported -48 stands for 48 given back.
        released[static_cast<int>(row["AutoID"].get<double>())] = -row["imsquantity"].get<double>();
      }
      // The sizes have to be compared before the loop below, because released[autoId] inserts a 0
      // for a row it lacks. A row released without being held shows up only in this count.
      EXPECT_EQ(released.size(), held.size());
      for (const auto& [autoId, q] : held) EXPECT_NEAR(released[autoId], q, 1e-9) << "issue row " << autoId;
    } else {
      // Settled with nothing to take (the return receipt): its settlement is released as a whole, with
      // no issue row, and the journal says so.
      EXPECT_EQ(reversed.code, 0) << reversed.out << reversed.err;
      EXPECT_TRUE(result[0]["applied"].get<bool>());
      EXPECT_TRUE(result[0]["rows"].empty());
      // With no issue rows to look at, the journal header is the evidence: exactly one reversal
      // header for this receipt, with a row count of 0.
      EXPECT_EQ(QueryNumber(db_, "SELECT count(*) FROM settlement_headers WHERE receipt_id = " +
                                     std::to_string(id) + " AND mode = 'reverse' AND row_count = 0"),
                1);
    }
  }
  const std::map<int, double> restored = SettledQuantities(db_);
  for (const auto& [autoId, q] : before) {
    SCOPED_TRACE(autoId);
    EXPECT_NEAR(restored.at(autoId), q, 1e-9);
  }
  // Counts receipts that still carry a fee. Null and amounts within 1e-9 of zero both pass, so
  // rounding residue from adding and subtracting does not matter.
  EXPECT_EQ(QueryNumber(db_, "SELECT count(*) FROM om_receipts WHERE abs(ifnull(iMaterialFee, 0)) > 1e-9"),
            0);
  // The journal keeps the settlement and its reversal as separate rows, so nothing is deleted;
  // instead the quantities of each pair of receipt and issue row must cancel out, for example 48
  // and -48.
  EXPECT_EQ(QueryNumber(db_,
                        "SELECT count(*) FROM (SELECT receipt_id, AutoID FROM settlements GROUP BY 1, 2 "
                        "HAVING abs(sum(quantity)) > 1e-9)"),
            0);
}

// The table a person reads and the JSON a program reads say the same.
TEST_F(DemoDatabase, JsonOutputParsesAndAgreesWithTheTableAndTheCsv) {
  // None of the three runs has --apply, so they all see the same unsettled database and their
  // results can be compared. This is also why the heading pattern below expects "not applied" for
  // each receipt.
  const RunResult json = RunTarnwick({"settle", db_, "--format", "json", "--lang", "en-US"});
  const RunResult table = RunTarnwick({"settle", db_, "--format", "table", "--lang", "en-US"});
  const RunResult csv = RunTarnwick({"settle", db_, "--format", "csv", "--lang", "en-US"});
  EXPECT_EQ(json.code, table.code);
  EXPECT_EQ(json.code, csv.code);
  const std::vector<Json> receipts = JsonLines(json.out);
  // Fixes the number of receipts in the demo, so that the comparisons below cannot pass on empty
  // output.
  ASSERT_EQ(receipts.size(), 8u);

  // Compared as a vector, so both the set of members and their order are part of the format.
  // Adding, removing or moving a member in the output means changing this list too.
  const std::vector<std::string> members = {
      "version",   "receipt", "mode",         "standard_ok", "list_ok",   "spread_ok",  "allow_ok",
      "materials", "rows",    "material_fee", "entries",     "tolerance", "admissible", "applied"};
  // The table groups thousands with commas, and std::stod stops at the first one: "1,234.50" would
  // be read as 1. The commas are taken out first, from a copy, since the text is passed by value.
  const auto number = [](std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    return std::stod(text);
  };
  // Captures the receipt number, the fee and the verdict. The pattern has to match the whole line,
  // so a change in the spacing or wording of the heading leaves the receipt without a block and
  // fails the count further down.
  const std::regex header(R"(^Receipt (\d+) .* Material fee (\S+)  \[(admissible|refused), not applied\]$)");
  // Captures the index, the code and the three figures at the end; the text between them may
  // contain spaces and is skipped. The skip has to be lazy: a greedy one would swallow as much as
  // it could and leave just the last digit of the first figure, so that 72.00 would be captured as
  // 0.
  const std::regex material(R"(^  (\d+)  (\S+) .*?(\S+)  +(\S+)  +(\S+)$)");
  // Of the five captures the third, a text column, is not compared below, because the JSON row has
  // no member for it.
  const std::regex row(R"(^ +(\d+) +(\d+)  (\S+) +(\S+) +(\S+)$)");
  // Captures the kind in brackets and the text after it.
  const std::regex entry(R"(^    - \[(\w+)\] (.*)$)");

  // The table, receipt by receipt.
  struct Block {
    // A std::smatch holds iterators into the string it was matched against, not copies. The
    // captures in the vectors below are stored as strings and do not have this tie.
    std::smatch head;
    std::vector<std::vector<std::string>> materials, rows, entries;
  };
  std::vector<Block> blocks;
  // Has to be a named vector that stays unchanged until the comparisons are done, because each
  // head in blocks points into one of its strings.
  std::vector<std::string> lines = Lines(table.out);
  // Remembers which table the current line belongs to. Lines of both tables are mostly numbers, so
  // the pattern alone could take one for the other.
  enum { kNone, kMaterials, kRows } section = kNone;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, header)) {
      // Starts a new block. The branches below add to the newest block, so a receipt's heading has
      // to come before its materials, rows and entries.
      blocks.push_back({m, {}, {}, {}});
      section = kNone;
    } else if (line.rfind("  #  Material", 0) == 0) {
      section = kMaterials;
    } else if (line.rfind("    AutoID", 0) == 0) {
      section = kRows;
    } else if (std::regex_match(line, m, entry)) {
      blocks.back().entries.push_back({m[1], m[2]});
    } else if (section == kMaterials && std::regex_match(line, m, material)) {
      blocks.back().materials.push_back({m[1], m[2], m[3], m[4], m[5]});
    } else if (section == kRows && std::regex_match(line, m, row)) {
      blocks.back().rows.push_back({m[1], m[2], m[3], m[4], m[5]});
    } else {
      // A line that fits nothing, such as a blank one, ends the current table, so numeric lines
      // after it are not collected as materials or rows.
      section = kNone;
    }
  }
  // Fatal, because the loop below uses one index for both lists. It also relies on the table and
  // the JSON listing the receipts in the same order.
  ASSERT_EQ(blocks.size(), receipts.size());

  for (size_t i = 0; i < receipts.size(); ++i) {
    const Json& r = receipts[i];
    const Block& b = blocks[i];
    SCOPED_TRACE("receipt " + b.head[1].str());
    EXPECT_EQ(Keys(r), members);
    EXPECT_EQ(r["receipt"].get<double>(), std::stod(b.head[1]));
    // The tolerance is half a unit of the second decimal, which covers the rounding of a figure
    // printed with two decimals: 24.484 in the JSON may read 24.48 in the table.
    EXPECT_NEAR(r["material_fee"].get<double>(), number(b.head[2]), 0.005);
    // Worked out again from the four checks and the absence of entries, then held against both the
    // verdict in the table and the JSON's own flag. Comparing those two with each other would miss
    // an error they share.
    const bool admissible = r["standard_ok"].get<bool>() && r["list_ok"].get<bool>() &&
                            r["spread_ok"].get<bool>() && r["allow_ok"].get<bool>() && r["entries"].empty();
    EXPECT_EQ(b.head[3] == "admissible", admissible);
    EXPECT_EQ(r["admissible"].get<bool>(), admissible);

    ASSERT_EQ(r["materials"].size(), b.materials.size());
    for (size_t k = 0; k < b.materials.size(); ++k) {
      const Json& m = r["materials"][k];
      EXPECT_EQ(Keys(m), (std::vector<std::string>{"index", "cinvcode", "cfree", "iquantity", "isquantity",
                                                   "ismoney"}));
      EXPECT_EQ(m["cfree"].size(), 10u);
      EXPECT_EQ(m["index"].get<double>(), std::stod(b.materials[k][0]));
      EXPECT_EQ(m["cinvcode"].get<std::string>(), b.materials[k][1]);
      EXPECT_NEAR(m["iquantity"].get<double>(), number(b.materials[k][2]), 0.005);
      EXPECT_NEAR(m["isquantity"].get<double>(), number(b.materials[k][3]), 0.005);
      EXPECT_NEAR(m["ismoney"].get<double>(), number(b.materials[k][4]), 0.005);
    }
    ASSERT_EQ(r["rows"].size(), b.rows.size());
    for (size_t k = 0; k < b.rows.size(); ++k) {
      const Json& x = r["rows"][k];
      EXPECT_EQ(Keys(x), (std::vector<std::string>{"AutoID", "itemindex", "imsquantity", "imsprice"}));
      EXPECT_EQ(x["AutoID"].get<double>(), std::stod(b.rows[k][0]));
      EXPECT_EQ(x["itemindex"].get<double>(), std::stod(b.rows[k][1]));
      // Index 3, not 2: the text column captured before the quantity is passed over.
      EXPECT_NEAR(x["imsquantity"].get<double>(), number(b.rows[k][3]), 0.005);
      EXPECT_NEAR(x["imsprice"].get<double>(), number(b.rows[k][4]), 0.005);
    }
    ASSERT_EQ(r["entries"].size(), b.entries.size());
    for (size_t k = 0; k < b.entries.size(); ++k) {
      EXPECT_EQ(r["entries"][k]["kind"].get<std::string>(), b.entries[k][0]);
      EXPECT_EQ(r["entries"][k]["text"].get<std::string>(), b.entries[k][1]);
    }
  }

  // The CSV holds the same records, one per material, issue row and entry.
  host::CsvReader reader(csv.out);
  host::CsvRecord record;
  // The first record holds the column names and is read here so that it is not counted below.
  ASSERT_TRUE(reader.Next(record));
  std::map<std::string, std::map<std::string, size_t>> counts;  // receipt -> record type -> count
  while (reader.Next(record)) {
    // Records of all types have the same 35 fields, whatever they leave empty. The check also
    // protects the two field accesses that follow.
    ASSERT_EQ(record.fields.size(), 35u);
    ++counts[record.fields[1].text][record.fields[0].text];
  }
  for (const Json& r : receipts) {
    const std::string id = std::to_string(static_cast<int>(r["receipt"].get<double>()));
    // The maps create missing entries as 0, so a receipt without issue rows or entries compares
    // equal to an empty JSON array.
    EXPECT_EQ(counts[id]["receipt"], 1u);
    EXPECT_EQ(counts[id]["material"], r["materials"].size());
    EXPECT_EQ(counts[id]["row"], r["rows"].size());
    EXPECT_EQ(counts[id]["entry"], r["entries"].size());
  }
}

// Runs one faulty command after another against the same database. Each must end with code 2, say
// what is wrong, and leave the fingerprint as it was.
TEST_F(DemoDatabase, BadInputIsNamedAndChangesNothing) {
  dir_.Write("unclosed.csv", "AutoID,cvouchtype,iquantity\n101,11,5\n102,11,\"7\n");
  dir_.Write("badnumber.csv", "AutoID,cvouchtype,iquantity\n101,11,5\n102,11,x1\n");
  // 101 is new but AutoID 1 is already in the demo data, so the error comes from the database
  // itself and not from reading the file.
  dir_.Write("duplicate.csv", "AutoID,iquantity\n101,1\n1,2\n");
  dir_.Write("unknowncolumn.csv", "AutoID,colour\n101,red\n");
  dir_.Write("fields.csv", "AutoID,iquantity\n101,1,2\n");
  dir_.Write("baddate.csv", "AutoID,ddate\n101,2026-13-01\n");
  dir_.Write("fraction.csv", "AutoID,iomodid\n101,1.5\n");
  // The length is given because a plain C string would end at the NUL. It counts 16 bytes for the
  // header, 8 for the first row and 10 for the second, 34 in all, and has to be adjusted when the
  // text is edited.
  dir_.Write("nul.csv", std::string("AutoID,cinvcode\n101,M-1\n102,M-1\0x\n", 34));
  dir_.Write("noday.csv", "AutoID,ddate\n101,2026-02-30\n");
  // Just a path; no file is written there, and none may exist when the cases are done.
  const std::string missing = dir_.File("missing.db");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Searched for as a part of the error output. File messages can thus begin at the file name,
    // without the temporary directory, and range messages can stop before the upper limit.
    std::string message;
  };
  const Case cases[] = {
      {"unterminated quote",
       {"import", db_, "recordoutlist", dir_.File("unclosed.csv")},
       "unclosed.csv:3: quoted field is not closed"},
      {"bad number after a good row",
       {"import", db_, "recordoutlist", dir_.File("badnumber.csv")},
       "badnumber.csv:3: column iquantity: 'x1' is not a number"},
      {"duplicate key",
       {"import", db_, "recordoutlist", dir_.File("duplicate.csv")},
       "duplicate.csv:3: the database rejected the row: UNIQUE constraint failed"},
      {"unknown column",
       {"import", db_, "recordoutlist", dir_.File("unknowncolumn.csv")},
       "unknowncolumn.csv:1: column colour: no such column in table recordoutlist"},
      {"too many fields",
       {"import", db_, "recordoutlist", dir_.File("fields.csv")},
       "fields.csv:2: 3 fields, but the header names 2 columns"},
      {"no date",
       {"import", db_, "recordoutlist", dir_.File("baddate.csv")},
       "baddate.csv:2: column ddate: '2026-13-01' is not a date YYYY-MM-DD"},
      {"no whole number",
       {"import", db_, "recordoutlist", dir_.File("fraction.csv")},
       "fraction.csv:2: column iomodid: '1.5' is not a whole number"},
      {"a NUL byte in a text",
       {"import", db_, "recordoutlist", dir_.File("nul.csv")},
       "nul.csv:3: column cinvcode: the text holds a NUL character"},
      {"a day the month does not have",
       {"import", db_, "recordoutlist", dir_.File("noday.csv")},
       "noday.csv:2: column ddate: '2026-02-30' is not a date YYYY-MM-DD"},
      {"unknown table", {"import", db_, "vendors", dir_.File("fields.csv")}, "unknown table 'vendors'"},
      {"missing file", {"import", db_, "Inventory", dir_.File("none.csv")}, "none.csv: cannot read the file"},
      {"unknown receipt", {"settle", db_, "--receipt", "999", "--apply"}, "unknown receipt 999"},
      {"unknown receipt to show", {"show", db_, "--receipt", "999"}, "unknown receipt 999"},
      {"unknown option", {"settle", db_, "--applied"}, "unknown option '--applied' for 'settle'"},
      {"a receipt id that is no number",
       {"settle", db_, "--receipt", "x"},
       "--receipt: 'x' is not a receipt number"},
      {"a second statement in --where",
       {"settle", db_, "--apply", "--where", "1=1; delete from recordoutlist"},
       "--where: the database rejected the condition"},
      {"an unknown column in --issue-where",
       {"settle", db_, "--apply", "--issue-where", "colour = 'red'"},
       "--issue-where: the database rejected the condition 'colour = 'red'': no such column: colour"},
      {"unknown format", {"settle", db_, "--format", "xml"}, "--format: xml not in {table,json,csv}"},
      {"unknown language", {"settle", db_, "--lang", "fr-FR"}, "--lang: 'fr-FR' is not one of zh-CN, en-US"},
      {"unknown materials mode",
       {"settle", db_, "--materials", "fifo"},
       "--materials: fifo not in {order,bom,manual}"},
      {"period 0", {"settle", db_, "--apply", "--period", "0"}, "--period: '0' is out of range (1 to"},
      {"no busy wait",
       {"settle", db_, "--apply", "--busy-timeout", "0"},
       "--busy-timeout: '0' is out of range (1 to"},
      {"a negative busy wait",
       {"settle", db_, "--apply", "--busy-timeout=-100"},
       "--busy-timeout: '-100' is out of range (1 to"},
      {"an empty operator", {"settle", db_, "--apply", "--operator", " "}, "--operator: the name is empty"},
      {"unknown commit durability",
       {"settle", db_, "--apply", "--synchronous", "off"},
       "--synchronous: off not in {normal,full}"},
      {"commit durability of a command that does not write",
       {"show", db_, "--receipt", "1", "--synchronous", "full"},
       "unknown option '--synchronous' for 'show'"},
      {"show without a receipt", {"show", db_}, "show: --receipt is required"},
      {"--demo on a filled database", {"init", db_, "--demo"}, "already holds receipts"},
      {"--scale without --demo", {"init", db_, "--scale", "3"}, "--scale requires --demo"},
      {"missing database", {"settle", missing, "--apply"}, "missing.db: no such database"},
      {"unknown command", {"settel", db_}, "unknown command 'settel'"},
      {"no command", {}, "Usage: tarnwick"},
  };
  const std::string fingerprint = Fingerprint(db_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunTarnwick(c.args);
    // Code 2 keeps a faulty command apart from code 1, which a valid run returns when it refuses a
    // receipt.
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Checked after each case and not once at the end, so that a change is reported under the name
    // of the case that caused it.
    EXPECT_TRUE(Fingerprint(db_) == fingerprint) << "the database changed";
  }
  // SQLite by default creates a database file that does not exist when it is opened. A mistyped
  // path must not leave an empty database behind.
  EXPECT_FALSE(std::filesystem::exists(missing));
  // Settings taken from the environment are checked like options, and the message has to name the
  // variable, since the command line shows nothing wrong.
  const RunResult french = RunTarnwick({"settle", db_}, ".", {"TARNWICK_LANG=fr"});
  EXPECT_EQ(french.code, 2);
  EXPECT_NE(french.err.find("TARNWICK_LANG: 'fr' is not one of zh-CN, en-US"), std::string::npos)
      << french.err;
  const RunResult unsafe = RunTarnwick({"settle", db_, "--apply"}, ".", {"TARNWICK_SYNCHRONOUS=off"});
  EXPECT_EQ(unsafe.code, 2);
  EXPECT_NE(
      unsafe.err.find("the environment variable TARNWICK_SYNCHRONOUS: 'off' is not one of normal, full"),
      std::string::npos)
      << unsafe.err;
  EXPECT_TRUE(Fingerprint(db_) == fingerprint) << "the database changed";
}

TEST_F(DemoDatabase, ExitCodeSaysWhetherEveryReceiptWasAdmissible) {
  EXPECT_EQ(RunTarnwick({"settle", db_, "--receipt", "1", "--receipt", "3"}).code, 0);
  // Receipt 1 is admissible, as the line above shows, so a single refused receipt is enough to
  // turn the code of the whole run to 1.
  EXPECT_EQ(RunTarnwick({"settle", db_, "--receipt", "1", "--receipt", "2"}).code, 1);
  EXPECT_EQ(RunTarnwick({"settle", db_, "--where", "cvencode = 'V001'"}).code, 0);
  // A receipt not made from an order has no materials by order; by its bill of materials and the
  // issues to its vendor it settles.
  EXPECT_EQ(RunTarnwick({"settle", db_, "--receipt", "5"}).code, 1);
  const RunResult bom = RunTarnwick(
      {"settle", db_, "--receipt", "5", "--materials", "bom", "--attach", "inventory", "--format", "json"});
  EXPECT_EQ(bom.code, 0) << bom.out;
  // Using at() throws when nothing was printed, which fails the test instead of reading past the
  // end of an empty vector.
  const Json r = ParseJson(Lines(bom.out).at(0));
  ASSERT_EQ(r["materials"].size(), 3u);
  EXPECT_NEAR(r["materials"][0]["iquantity"].get<double>(), 24.48, 1e-9);  // 1.2 x 20 x (1 + 0.02)
}

TEST_F(DemoDatabase, ShowListsTheReceiptWithoutSettling) {
  const std::string fingerprint = Fingerprint(db_);
  const RunResult r = RunTarnwick({"show", db_, "--receipt", "3", "--lang", "en-US"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("RK2026-0003"), std::string::npos);
  // Each text is looked for anywhere in the output, so the layout may change while the figures,
  // the date and the heading stay.
  for (const char* text : {"M-1001", "72.00", "240.00", "Open issue rows (period 4)", "2026-02-20"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
  EXPECT_TRUE(Fingerprint(db_) == fingerprint) << "the database changed";
}

TEST_F(DemoDatabase, ShowNamesWhoSettledTheReceiptAndWhatItHolds) {
  // Neither --materials nor --attach is given, so the options expected in the journal below show
  // that it records the values in effect, defaults included.
  ASSERT_EQ(RunTarnwick({"settle", db_, "--receipt", "3", "--apply", "--operator", "li.wei"}).code, 0);
  const RunResult r = RunTarnwick({"show", db_, "--receipt", "3", "--lang", "en-US"});
  EXPECT_EQ(r.code, 0) << r.err;
  for (const char* text : {"Journal:", "settle  operator li.wei", "options: --materials order --attach order",
                           "Issue rows the receipt holds:"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
}

// The operator's condition cannot widen the host's and the component's: an OR in it stays inside its
// parentheses, so a condition that is true twice over takes the rows it takes once.
TEST_F(DemoDatabase, AnOrInTheIssueConditionDoesNotWidenTheList) {
  // Returns the issue rows as text, so that two lists can be compared as a whole. It accepts codes
  // 0 and 1, since only the list matters here. In SQL, AND binds tighter than OR: without the
  // parentheses, "A AND B OR B" would mean "(A AND B) OR B" and let in rows that A excludes.
  const auto rows = [&](const std::string& condition) {
    const RunResult r =
        RunTarnwick({"settle", db_, "--receipt", "8", "--issue-where", condition, "--format", "json"});
    EXPECT_LE(r.code, 1) << r.err;
    return JsonLines(r.out).at(0)["rows"].dump();
  };
  EXPECT_EQ(rows("cvencode='V001' or cvencode='V001'"), rows("cvencode='V001'"));
}

// A thirteenth, year-end adjustment period cuts off where the twelfth does.
TEST_F(DemoDatabase, PeriodsAfterTheTwelfthCutOffAtItsEnd) {
  // Serves as the reference for the others. The outputs are compared as a whole, so the period
  // number itself must not appear in them.
  const RunResult twelve = RunTarnwick({"settle", db_, "--period", "12", "--format", "json"});
  ASSERT_LE(twelve.code, 1) << twelve.err;
  for (const char* period : {"13", "99"}) {
    const RunResult r = RunTarnwick({"settle", db_, "--period", period, "--format", "json"});
    EXPECT_EQ(r.code, twelve.code) << r.err;
    EXPECT_EQ(r.out, twelve.out) << "period " << period;
  }
}

// What the journal refers to may be gone by the next run: the operator is told which, and nothing is
// written.
TEST_F(DemoDatabase, AReceiptOrIssueRowDeletedAfterItsSettlementIsNamed) {
  ASSERT_EQ(RunTarnwick({"settle", db_, "--receipt", "1", "--receipt", "3", "--apply"}).code, 0);
  {
    // The deletions bypass the program, which is how the journal comes to refer to missing
    // records. The scope releases the connection before the next run.
    auto conn = data::SqliteConnection::Open(db_);
    conn->ExecuteNative("DELETE FROM om_receipts WHERE id = 1", {});
    // Takes the row number from the journal, so the test does not depend on which issue rows
    // receipt 3 happened to take.
    conn->ExecuteNative(
        "DELETE FROM recordoutlist WHERE AutoID = (SELECT min(AutoID) FROM settlements WHERE receipt_id = 3)",
        {});
  }
  // Taken after the deletions, because it is the damaged state that the two refused reversals must
  // leave alone.
  const std::string fingerprint = Fingerprint(db_);
  const RunResult gone =
      RunTarnwick({"settle", db_, "--reverse", "--apply", "--receipt", "1", "--lang", "en-US"});
  // A missing receipt is an unknown argument and gives code 2 on the error stream. A missing issue
  // row, tested next, is a refusal of a known receipt and gives code 1 with the reason in the
  // normal output.
  EXPECT_EQ(gone.code, 2);
  EXPECT_NE(gone.err.find("unknown receipt 1 (no such id in om_receipts; the journal still shows it holding"),
            std::string::npos)
      << gone.err;
  const RunResult row =
      RunTarnwick({"settle", db_, "--reverse", "--apply", "--receipt", "3", "--lang", "en-US"});
  EXPECT_EQ(row.code, 1);
  EXPECT_NE(row.out.find("which receipt 3 holds, no longer exists in recordoutlist"), std::string::npos)
      << row.out;
  EXPECT_TRUE(Fingerprint(db_) == fingerprint) << "the database changed";
}

// A reversal releases exactly what the receipt holds of each row, in any order. Receipt 1 took all of
// row 1 and half of row 2, receipt 2 the rest of row 2. Released first, receipt 1 is offered all of row
// 2, the newer row, in the list; narrowed to what it holds, it gives back 5 of row 2 and 10 of row 1.
TEST(CliReverse, OutOfOrderAReceiptReleasesExactlyWhatItHolds) {
  TempDir dir;
  const std::string db = dir.File("t.db");
  // Without --demo the tables are created empty, so the rows imported below are all there is and
  // the quantities can be followed by hand.
  ASSERT_EQ(RunTarnwick({"init", db}).code, 0);
  dir.Write("Inventory.csv", "cinvcode,cinvname\nP-1,Product\nM-1,\"Steel, \"\"cold\"\" rolled\"\n");
  dir.Write("om_order_lines.csv", "iomodid,ccode,cvencode,cinvcode,iquantity\n1,OM-1,V1,P-1,20\n");
  dir.Write("om_order_materials.csv", "momaterialsid,iomodid,cinvcode,iquantity,bFVQty\n11,1,M-1,20,1\n");
  // The isquantity column is left empty in both rows, which stores Null and not 0. The last checks
  // of this test depend on that.
  dir.Write(
      "recordoutlist.csv",
      "AutoID,cvouchtype,cbustype,ddate,cvencode,cinvcode,iquantity,isquantity,iunitcost,iomodid,iomomid\n"
      "1,11,委外发料,2026-01-05,V1,M-1,10,,2.5,1,11\n"
      "2,11,委外发料,2026-01-10,V1,M-1,10,,2.5,1,11\n");
  // Receipt 1 is for 15 of the 20 ordered and needs 15 of the material: 10 from issue row 1 and 5
  // from row 2. Receipt 2 needs the 5 that are left in row 2.
  dir.Write("om_receipts.csv",
            "id,ccode,ddate,cvencode,iomodid,cinvcode,iquantity\n1,R-1,2026-01-20,V1,1,P-1,15\n"
            "2,R-2,2026-01-21,V1,1,P-1,5\n");
  dir.Write("periods.csv", "iperiod,dbegin,dend\n1,2026-01-01,2026-01-31\n");
  // Each file is named after its table, so one list serves both for the table and for the file.
  for (const char* table :
       {"Inventory", "om_order_lines", "om_order_materials", "recordoutlist", "om_receipts", "periods"}) {
    const RunResult r = RunTarnwick({"import", db, table, dir.File(std::string(table) + ".csv")});
    ASSERT_EQ(r.code, 0) << table << ": " << r.err;
  }
  ASSERT_EQ(RunTarnwick({"settle", db, "--apply"}).code, 0);
  EXPECT_EQ(QueryNumber(db, "SELECT sum(quantity) FROM settlements WHERE receipt_id = 1 AND AutoID = 2"), 5);

  const RunResult early =
      RunTarnwick({"settle", db, "--reverse", "--apply", "--receipt", "1", "--format", "json"});
  EXPECT_EQ(early.code, 0) << early.out << early.err;
  const std::vector<Json> result = JsonLines(early.out);
  ASSERT_EQ(result.size(), 1u);
  std::map<int, double> released;
  for (const Json& row : result[0]["rows"]) {
    released[row["AutoID"].get<int>()] = row["imsquantity"].get<double>();
  }
  // Compared exactly, without a tolerance, because 10 and 5 have exact representations as doubles.
  EXPECT_EQ(released, (std::map<int, double>{{1, -10}, {2, -5}}));
  // What remains is the 5 that receipt 2 still holds; releasing the whole row would have left 0
  // and broken the later reversal.
  EXPECT_EQ(QueryNumber(db, "SELECT isquantity FROM recordoutlist WHERE AutoID = 2"), 5);
  EXPECT_EQ(QueryNumber(db, "SELECT iMaterialFee FROM om_receipts WHERE id = 1"), 0);

  // Then the other; every row is as it was, Null where it was Null.
  EXPECT_EQ(RunTarnwick({"settle", db, "--reverse", "--apply", "--receipt", "2"}).code, 0);
  // Asks for Null itself, since a 0 left in place of Null would go unnoticed in a comparison of
  // quantities.
  EXPECT_EQ(QueryNumber(db, "SELECT count(*) FROM recordoutlist WHERE isquantity IS NOT NULL"), 0);
  EXPECT_EQ(QueryNumber(db, "SELECT count(*) FROM om_receipts WHERE iMaterialFee IS NOT NULL"), 0);
}

// The standard quantity 1000.05 less the 1000 of the first row leaves 0.0499999999999545 for the
// second, which the component prices at 1.69 (33.9 * 0.04999...), not 1.70. The release of the row is
// priced from the stored 0.05; it must still give back the 1.69 that was settled, so that the fee ends
// where it began (Null), not at -0.01.
TEST(CliReverse, AReleaseGivesBackTheAmountSettledWhereTheQuantityCarriedResidue) {
  TempDir dir;
  const std::string db = dir.File("t.db");
  ASSERT_EQ(RunTarnwick({"init", db}).code, 0);
  dir.Write("Inventory.csv", "cinvcode,cinvname\nP-1,Product\nM-1,Wire\n");
  dir.Write("om_order_lines.csv", "iomodid,ccode,cvencode,cinvcode,iquantity\n1,OM-1,V1,P-1,1\n");
  // The need of 1000.05 is just above the 1000 that the first issue row offers, which forces the
  // small remainder onto the second row.
  dir.Write("om_order_materials.csv",
            "momaterialsid,iomodid,cinvcode,iquantity,bFVQty\n11,1,M-1,1000.05,1\n");
  dir.Write(
      "recordoutlist.csv",
      "AutoID,cvouchtype,cbustype,ddate,cvencode,cinvcode,iquantity,isquantity,iunitcost,iomodid,iomomid\n"
      "1,11,委外发料,2026-01-05,V1,M-1,1000,,33.9,1,11\n"
      "2,11,委外发料,2026-01-10,V1,M-1,10,,33.9,1,11\n");
  dir.Write("om_receipts.csv",
            "id,ccode,ddate,cvencode,iomodid,cinvcode,iquantity\n1,R-1,2026-01-20,V1,1,P-1,1\n");
  dir.Write("periods.csv", "iperiod,dbegin,dend\n1,2026-01-01,2026-01-31\n");
  for (const char* table :
       {"Inventory", "om_order_lines", "om_order_materials", "recordoutlist", "om_receipts", "periods"}) {
    const RunResult r = RunTarnwick({"import", db, table, dir.File(std::string(table) + ".csv")});
    ASSERT_EQ(r.code, 0) << table << ": " << r.err;
  }
  ASSERT_EQ(RunTarnwick({"settle", db, "--apply"}).code, 0);
  EXPECT_EQ(QueryNumber(db, "SELECT quantity FROM settlements WHERE AutoID = 2"), 0.05);
  // The stored quantity would give 33.9 * 0.05 = 1.695, which rounds to 1.70. The stored amount
  // comes from the unrounded remainder instead, so it cannot be worked out again from the quantity
  // beside it.
  EXPECT_EQ(QueryNumber(db, "SELECT amount FROM settlements WHERE AutoID = 2"), 1.69);
  EXPECT_EQ(QueryNumber(db, "SELECT isquantity FROM recordoutlist WHERE AutoID = 2"), 0.05);

  // Without --receipt the run reverses what the journal shows as settled, here the one receipt.
  ASSERT_EQ(RunTarnwick({"settle", db, "--reverse", "--apply"}).code, 0);
  EXPECT_EQ(QueryNumber(db, "SELECT amount FROM settlements WHERE AutoID = 2 AND mode = 'reverse'"), -1.69);
  // The fee was 33900 for the first row plus 1.69 for the second. Taking back 1.70 would leave
  // -0.01, and the column would not return to Null.
  EXPECT_EQ(QueryNumber(db, "SELECT count(*) FROM om_receipts WHERE iMaterialFee IS NOT NULL"), 0);
  EXPECT_EQ(QueryNumber(db, "SELECT count(*) FROM recordoutlist WHERE isquantity IS NOT NULL"), 0);
}

TEST(CliImport, TextsNullsAndTypesArriveAsWritten) {
  TempDir dir;
  const std::string db = dir.File("t.db");
  ASSERT_EQ(RunTarnwick({"init", db}).code, 0);
  // The byte order mark is a literal of its own because a hex escape takes in as many hex digits
  // as follow, and the c of cinvcode is one. The rest covers a header in different case, doubled
  // quotes, a line break inside quotes, an apostrophe, and an empty field with and without quotes.
  dir.Write("inv.csv",
            "\xEF\xBB\xBF"
            "cinvcode,CINVNAME,bConfigFree1,bConfigFree2\r\n"
            "M-1,\"Steel, \"\"cold\"\"\r\nrolled\",1,\r\n"
            "M-2,\"\",0,1\r\n"
            "M'3,铜线,,0\r\n");
  const RunResult r = RunTarnwick({"import", db, "Inventory", dir.File("inv.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  // Records are counted, not lines: the quoted line break spreads the first of the three over two
  // lines.
  EXPECT_NE(r.out.find("imported 3 rows into Inventory"), std::string::npos);
  auto conn = data::SqliteConnection::Open(db);
  // quote() returns each value as an SQL literal, which tells Null from an empty text and the
  // number 1 from the text '1'. Read as plain text, these would look alike.
  auto rows = conn->QueryNative(
      "SELECT cinvcode, quote(cinvname), quote(bConfigFree1), quote(bConfigFree2) FROM Inventory ORDER BY 1",
      {});
  std::vector<std::string> got;
  while (rows->Next()) {
    got.push_back(std::string(rows->GetText(0)) + " " + std::string(rows->GetText(1)) + " " +
                  std::string(rows->GetText(2)) + " " + std::string(rows->GetText(3)));
  }
  // A bare empty field arrives as Null and a quoted one as an empty text. M'3 comes first because
  // the apostrophe sorts before the hyphen.
  EXPECT_EQ(got, (std::vector<std::string>{"M'3 '铜线' NULL 0", "M-1 'Steel, \"cold\"\r\nrolled' 1 NULL",
                                           "M-2 '' 0 1"}));
}

TEST(CliInit, TheDemoDataGrowsWithTheScaleAndDependsOnlyOnTheSeed) {
  TempDir dir;
  // Creates a database and returns its fingerprint. The file names differ between calls, so equal
  // fingerprints also show that the name has no influence.
  const auto make = [&](const std::string& name, const std::string& seed) {
    const RunResult r = RunTarnwick({"init", dir.File(name), "--demo", "--scale", "3", "--seed", seed});
    EXPECT_EQ(r.code, 0) << r.err;
    return Fingerprint(dir.File(name));
  };
  const std::string a = make("a.db", "5");
  EXPECT_EQ(make("b.db", "5"), a);
  // Guards against a seed that is ignored, in which case the equality above would hold for no good
  // reason.
  EXPECT_NE(make("c.db", "6"), a);
  EXPECT_GT(QueryNumber(dir.File("a.db"), "SELECT count(*) FROM recordoutlist"), 26 + 2 * 300);
  EXPECT_GT(QueryNumber(dir.File("a.db"), "SELECT count(DISTINCT cvencode) FROM om_receipts"), 4);

  // Every receipt of the grown set goes through the road.
  const RunResult settled = RunTarnwick({"settle", dir.File("a.db"), "--format", "json"});
  EXPECT_LE(settled.code, 1) << settled.err;
  // One output line is expected for each stored receipt, so a receipt that is skipped without a
  // word is found, even though refusals are allowed.
  EXPECT_EQ(JsonLines(settled.out).size(),
            static_cast<size_t>(QueryNumber(dir.File("a.db"), "SELECT count(*) FROM om_receipts")));
}

// The same round trip over generated blocks, reversed in one run: partly settled rows, returns, rows
// found by inventory code and receipts sharing issue rows all come back.
TEST(CliReverse, ReversingAGeneratedSetInOneRunRestoresEveryIssueRow) {
  TempDir dir;
  const std::string db = dir.File("g.db");
  ASSERT_EQ(RunTarnwick({"init", db, "--demo", "--scale", "4", "--seed", "3"}).code, 0);
  const std::map<int, double> before = SettledQuantities(db);
  const RunResult settled = RunTarnwick({"settle", db, "--apply", "--format", "json"});
  size_t applied = 0, withRows = 0;
  for (const Json& r : JsonLines(settled.out)) {
    // A bool adds 0 or 1. The second count leaves out receipts that were applied without taking
    // any issue row, since these prove nothing about quantities.
    applied += r["applied"].get<bool>();
    withRows += r["applied"].get<bool>() && !r["rows"].empty();
  }
  // Together with the next check, this makes sure that the settlement did move quantities;
  // otherwise the comparison at the end would hold trivially.
  EXPECT_GT(withRows, 20u);
  EXPECT_NE(SettledQuantities(db), before);

  const RunResult reversed = RunTarnwick({"settle", db, "--reverse", "--apply", "--format", "json"});
  size_t released = 0;
  for (const Json& r : JsonLines(reversed.out)) released += r["applied"].get<bool>();
  // Includes receipts applied without issue rows: they have to be released as well, although no
  // quantity shows it.
  EXPECT_EQ(released, applied) << reversed.err;
  const std::map<int, double> after = SettledQuantities(db);
  for (const auto& [autoId, q] : before) EXPECT_NEAR(after.at(autoId), q, 1e-9) << "issue row " << autoId;
}

TEST(CliMessages, EveryKeyInBothLanguages) {
  // Run without --lang, so this also checks that the default language is not English.
  const RunResult zh = RunTarnwick({"messages", "--format", "json"});
  const RunResult en = RunTarnwick({"messages", "--lang", "en-US", "--format", "json"});
  ASSERT_EQ(zh.code, 0);
  ASSERT_EQ(en.code, 0);
  const std::vector<Json> zhLines = JsonLines(zh.out);
  const std::vector<Json> enLines = JsonLines(en.out);
  // Fatal, because the loop pairs the two lists by position. The keys therefore have to come in
  // the same order in both languages.
  ASSERT_EQ(zhLines.size(), enLines.size());
  std::vector<std::string> keys;
  for (size_t i = 0; i < zhLines.size(); ++i) {
    EXPECT_EQ(Keys(zhLines[i]), (std::vector<std::string>{"key", "text"}));
    EXPECT_EQ(zhLines[i]["key"].get<std::string>(), enLines[i]["key"].get<std::string>());
    // Equal texts would mean that a message was not translated, so each message must differ
    // between the two languages.
    EXPECT_NE(zhLines[i]["text"].get<std::string>(), enLines[i]["text"].get<std::string>());
    keys.push_back(zhLines[i]["key"].get<std::string>());
  }
  // Keys that must exist, whatever others are listed. The number is padded to five digits, so 3
  // becomes Borvan.OM.Tarnwick.00003, which takes 25 characters with the terminator and fits the
  // buffer.
  for (int n : {1, 2, 3, 6, 7, 8, 13, 17, 21, 22}) {
    char key[40];
    std::snprintf(key, sizeof key, "Borvan.OM.Tarnwick.%05d", n);
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
  }
  const RunResult table = RunTarnwick({"messages", "--lang", "en-US"});
  EXPECT_NE(table.out.find("Borvan.OM.Tarnwick.00003"), std::string::npos);
}

TEST(CliDemo, CreatesTheDatabaseOnceAndRunsThrough) {
  TempDir dir;
  const RunResult first = RunTarnwick({"demo", "--dir", dir.File("d"), "--lang", "en-US"});
  // Code 0 although two receipts are refused: unlike settle, the demo counts as successful when it
  // has run through.
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_TRUE(std::filesystem::exists(dir.File("d/tarnwick-demo.db")));
  EXPECT_NE(first.out.find("Created the demo database"), std::string::npos);
  EXPECT_NE(first.out.find("[admissible, applied]"), std::string::npos);
  EXPECT_NE(first.out.find("[refused, not applied]"), std::string::npos);
  EXPECT_NE(first.out.find("Totals: 8 receipts, 6 admissible, 2 refused, 6 applied"), std::string::npos)
      << first.out;

  // The same directory as before, so this run finds the database of the first one and its settled
  // receipts.
  const RunResult second = RunTarnwick({"demo", "--dir", dir.File("d"), "--lang", "en-US"});
  EXPECT_EQ(second.code, 0);
  EXPECT_NE(second.out.find("Using the demo database"), std::string::npos);
  // The receipts applied by the first run are named and left alone, the return receipt that took no
  // issue row among them (its journal header says it is settled); only the refused ones run again.
  EXPECT_NE(second.out.find("left as they are: 1, 3, 4, 6, 7, 8"), std::string::npos) << second.out;
  // The 2 are the receipts refused in the first run: 8 in the demo less the 6 applied.
  EXPECT_NE(second.out.find("Totals: 2 receipts"), std::string::npos) << second.out;
  // The space after the number keeps the search from matching a receipt whose number merely begins
  // with 1, such as 10.
  EXPECT_EQ(second.out.find("Receipt 1 "), std::string::npos) << second.out;
}

}  // namespace
}  // namespace tarnwick::cli::clitest
